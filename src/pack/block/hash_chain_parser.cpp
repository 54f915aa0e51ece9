#include <algorithm>

#include "pack/block/block_parser.h"
#include "pack/block/match_length.h"
#include "pack/block/repeat_runs.h"
#include "pack/block/sequence_code_map.h"

namespace drux::pack {
namespace {

constexpr std::uint32_t kLongMin = 8;
// Hashing reads 8 bytes at a position, so the search stops this far before the end.
constexpr std::ptrdiff_t kTailMargin = 8;
// How many positions ahead the long table's slot is fetched.
constexpr std::ptrdiff_t kPrefetchDistance = 8;
// A deferred match must win by this much (in quarter bytes) for each step it waits.
constexpr int kLazyBonus = 4;
// Stretches to index longer than kSparseGap are indexed sparsely, but for their last
// kDenseTail positions.
constexpr std::uint32_t kSparseGap = 32;
constexpr std::uint32_t kDenseTail = 16;
static_assert(kDenseTail < kSparseGap);
// More check bits in a long table entry dismiss few more candidates.
constexpr unsigned kMaxCheckBits = 12;

std::uint32_t hashPrefix(const std::uint8_t* p, unsigned log, unsigned bytes) {
  if (bytes == 4) return hash4(p, log);
  if (bytes == 5) return hash5(p, log);
  return static_cast<std::uint32_t>(((read64(p) << 16) * 227718039650203ull) >> (64 - log));  // 6 bytes
}

struct Match {
  std::uint32_t length = 0;
  std::uint32_t distance = 0;
  std::uint32_t offsetValue = 0;
};

// What a match saves, in quarter bytes: its length against the bits of its offset.
int gainOf(const Match& m) {
  if (m.length == 0) return 0;
  return static_cast<int>(m.length * 4) - static_cast<int>(highestBit(m.offsetValue + 1));
}

struct Finder {
  ParserState& state;
  const std::uint8_t* base;
  const std::uint8_t* end;  // the block's end: matches stop there
  std::uint32_t* head;
  std::uint32_t* chain;
  std::uint32_t chainMask;
  std::uint32_t* longTable;
  unsigned hashLog;
  unsigned longLog;
  unsigned prefixBytes;
  unsigned depth;
  std::uint32_t targetLength;
  std::uint32_t window;  // how far back chains may reach
  unsigned sparseLog;

  unsigned insertStep;
  unsigned positionBits;  // low bits of a long table entry that hold its position
  unsigned checkBits;     // the bits above them, taken from the prefix's hash

  // The long table holds one word per slot: the position and, above it, more bits of
  // the prefix's hash, so that most candidates whose bytes differ are dismissed without
  // touching the far data, in half the memory (and cache misses) of a wider entry.
  std::uint64_t longMix(const std::uint8_t* p) const { return read64(p) * 0xCF1BBCDCB7A56463ull; }

  std::uint32_t longEntry(std::uint64_t mix, std::uint32_t position) const {
    if (checkBits == 0) return position;
    const unsigned shift = 64 - longLog - sparseLog - checkBits;
    const auto check = static_cast<std::uint32_t>(mix >> shift) & ((1u << checkBits) - 1);
    return position | (check << positionBits);
  }

  // The long table's slot for a prefix hash, or -1 when its position is not one of those
  // the table takes.
  std::int64_t longSlot(std::uint64_t mix) const {
    if (sparseLog != 0 && ((mix >> (64 - longLog - sparseLog)) & ((1u << sparseLog) - 1)) != 0) return -1;
    return static_cast<std::int64_t>(mix >> (64 - longLog));
  }

  void prefetchLong(const std::uint8_t* p) const {
    if (longTable == nullptr || end - p < 8) return;
    const std::int64_t slot = longSlot(longMix(p));
    if (slot >= 0) __builtin_prefetch(&longTable[slot]);
  }

  // Indexes the positions up to `position`. Over a long stretch (the inside of a match)
  // only one position in insertStep enters, but every one of its last kDenseTail: those
  // are where the next matches are most often found.
  void insertUpTo(std::uint32_t position) {
    const std::uint32_t denseFrom = position > state.nextToIndex + kSparseGap ? position - kDenseTail : 0;
    for (std::uint32_t p = state.nextToIndex; p < position; p += p < denseFrom ? insertStep : 1) {
      const std::uint32_t h = hashPrefix(base + p, hashLog, prefixBytes);
      chain[p & chainMask] = head[h];
      head[h] = p;
      if (sparseLog != 0 && longTable != nullptr) {
        const std::uint64_t mix = longMix(base + p);
        const std::int64_t slot = longSlot(mix);
        if (slot >= 0) longTable[slot] = longEntry(mix, p);
      }
    }
    state.nextToIndex = std::max(state.nextToIndex, position);
  }

  // The best match at ip: the repeat distances first, then the chain, then the long table.
  // Inlined: returning the match through the stack stalls on store forwarding.
  [[gnu::always_inline]] Match find(const std::uint8_t* ip, std::uint32_t litLength, const RepeatOffsets& reps) {
    const auto current = static_cast<std::uint32_t>(ip - base);
    // The long table's slot is far in memory: start fetching it now, so that it arrives
    // while the repeat distances and the chain are looked at.
    const std::uint64_t mix = longMix(ip);
    const std::int64_t slot = longTable != nullptr ? longSlot(mix) : -1;
    if (slot >= 0) __builtin_prefetch(&longTable[slot]);
    prefetchLong(ip + 1);  // the next look, when a match found here is tried one byte later
    Match best;
    for (std::uint32_t code = 1; code <= kRepeatOffsetValues; ++code) {
      const std::uint32_t distance = distanceFor(reps, code, litLength);
      if (distance == 0 || distance > current) continue;
      if (read32(ip) != read32(ip - distance)) continue;
      const std::uint32_t length = kRepeatMin + forwardMatchLength(ip + kRepeatMin, ip + kRepeatMin - distance, end);
      if (length > best.length) best = Match{length, distance, code};
    }
    if (best.length >= targetLength) return best;

    std::uint32_t candidate;
    if (current >= state.nextToIndex) {
      insertUpTo(current);
      const std::uint32_t h = hashPrefix(ip, hashLog, prefixBytes);
      candidate = head[h];
      chain[current & chainMask] = candidate;
      head[h] = current;
      state.nextToIndex = current + 1;
    } else {
      candidate = chain[current & chainMask];  // already indexed by an earlier look
    }

    const std::uint32_t lowest = current > window ? current - window : 0;
    Match found;
    std::uint32_t bestLength = std::max<std::uint32_t>(best.length, 3);
    for (unsigned n = depth; n > 0 && candidate >= lowest && candidate < current; --n) {
      const std::uint8_t* match = base + candidate;
      // Only a candidate that gets past the current best length is worth a full compare.
      if (ip + bestLength < end && match[bestLength] == ip[bestLength] && read32(match) == read32(ip)) {
        const std::uint32_t length = forwardMatchLength(ip, match, end);
        if (length > bestLength) {
          bestLength = length;
          found = Match{length, current - candidate, 0};
          if (length >= targetLength || ip + length == end) break;
        }
      }
      const std::uint32_t next = chain[candidate & chainMask];
      if (next >= candidate) break;  // an overwritten link
      candidate = next;
    }
    if (slot >= 0) {
      // Positions are mostly looked at one after another: start fetching the slot of one a
      // few bytes on, so that it has arrived by then.
      if (ip + kPrefetchDistance < end - 8) prefetchLong(ip + kPrefetchDistance);
      const std::uint32_t stored = longTable[slot];
      const std::uint32_t entry = longEntry(mix, current);
      longTable[slot] = entry;
      const std::uint32_t far = checkBits == 0 ? stored : stored & ((1u << positionBits) - 1);
      const bool sameCheck = checkBits == 0 || (stored ^ entry) >> positionBits == 0;
      if (sameCheck && far < current && current - far <= state.maxDistance && read64(base + far) == read64(ip)) {
        const std::uint32_t length = kLongMin + forwardMatchLength(ip + kLongMin, base + far + kLongMin, end);
        if (length > bestLength) found = Match{length, current - far, 0};
      }
    }
    if (found.length != 0) {
      found.offsetValue = offsetValueFor(reps, found.distance, litLength);
      if (gainOf(found) > gainOf(best)) best = found;
    }
    return best;
  }
};

}  // namespace

void parseHashChain(ParserState& state, const std::uint8_t* blockStart, const std::uint8_t* blockEnd,
                    RepeatOffsets& reps, SequenceStore& out) {
  out.literals.clear();
  out.sequences.clear();
  const ParserParams& params = state.params;
  const std::uint8_t* const base = state.frameStart;
  const auto chainSize = static_cast<std::uint32_t>(state.chainTable.size());
  Finder finder{state,
                base,
                blockEnd,
                state.hashTable.data(),
                state.chainTable.data(),
                chainSize - 1,
                state.longHashTable.empty() ? nullptr : state.longHashTable.data(),
                state.hashLog,
                state.longHashLog,
                std::clamp(params.minMatch, 4u, 6u),
                std::max(params.searchDepth, 1u),
                params.targetLength == 0 ? UINT32_MAX : params.targetLength,
                std::min(state.maxDistance, chainSize - 1),
                params.longSparseLog,
                std::max(params.insertStep, 1u),
                state.positionBits,
                std::min(32u - state.positionBits, kMaxCheckBits)};
  const std::uint32_t minLength = std::clamp(params.minMatch, 4u, 6u);

  const std::uint8_t* anchor = blockStart;
  const std::uint8_t* ip = blockStart;
  if (blockEnd - blockStart < kTailMargin + 1) {
    storeLastLiterals(out, anchor, static_cast<std::size_t>(blockEnd - anchor));
    return;
  }
  const std::uint8_t* const ilimit = blockEnd - kTailMargin;
  while (ip < ilimit) {
    Match best = finder.find(ip, static_cast<std::uint32_t>(ip - anchor), reps);
    if (best.length < minLength) {
      ip += ((ip - anchor) >> params.skipShift) + 1;
      continue;
    }
    // Lazy matching: a later start may give a better match than taking this one now.
    // Either way the next look is most likely where this match ends.
    finder.prefetchLong(ip + best.length);
    const std::uint8_t* start = ip;
    for (unsigned step = 1; step <= params.lazyDepth && start + 1 < ilimit && best.length < finder.targetLength;
         ++step) {
      const Match next = finder.find(start + 1, static_cast<std::uint32_t>(start + 1 - anchor), reps);
      if (next.length < minLength || gainOf(next) <= gainOf(best) + kLazyBonus) break;
      best = next;
      ++start;
    }
    // Grow the match backwards over literals that equal the bytes before it.
    if (best.offsetValue > kRepeatOffsetValues) {
      const std::uint32_t back = backwardMatchLength(start, start - best.distance, anchor, base);
      start -= back;
      best.length += back;
    }
    storeSequence(out, reps, anchor, static_cast<std::uint32_t>(start - anchor), best.distance, best.length);
    ip = start + best.length;
    anchor = ip;
    ip = storeSecondRepeatRuns(out, reps, base, ip, ilimit, blockEnd, [](const std::uint8_t*) {});
    anchor = ip;
  }
  // The chains must cover the block's tail too, for the blocks that follow.
  if (ilimit > base) finder.insertUpTo(std::max(state.nextToIndex, static_cast<std::uint32_t>(ilimit - base)));
  storeLastLiterals(out, anchor, static_cast<std::size_t>(blockEnd - anchor));
}

}  // namespace drux::pack
