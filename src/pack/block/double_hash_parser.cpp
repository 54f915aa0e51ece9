#include <algorithm>

#include "pack/block/block_parser.h"
#include "pack/block/finder_variants.h"
#include "pack/block/match_length.h"
#include "pack/block/repeat_runs.h"

namespace drux::pack {
namespace {

constexpr std::uint32_t kLongMin = 8;    // bytes the long table hashes and a long hit proves
constexpr std::uint32_t kShortMin = 5;   // bytes the short table hashes
// Every 2^kSearchStrength literals without a match, the step grows by one.
constexpr unsigned kSearchStrength = 8;
// Hashing reads 8 bytes at a position, so the search stops this far before the end.
constexpr std::ptrdiff_t kTailMargin = 8;

// One hash table of the finder. An entry holds a position in its low bits and, in the
// bits above (checkMask), the bits of the position's hash just below those that chose
// its slot: most candidates whose bytes differ are dismissed on the entry alone, without
// a read far back in the frame. kLog, when not 0, is the table's log known when compiling (the fastest level's tables
// on a full frame), so that the hashes shift by constants.
template <unsigned kLog>
struct TaggedTable {
  std::uint32_t* entries;
  unsigned variableLog;
  std::uint32_t checkMask;

  unsigned log() const { return kLog != 0 ? kLog : variableLog; }
  std::uint32_t* slot(std::uint64_t mix) const { return entries + (mix >> (64 - log())); }
  std::uint32_t tag(std::uint64_t mix) const { return static_cast<std::uint32_t>(mix >> (32 - log())) & checkMask; }
  void store(std::uint64_t mix, std::uint32_t position) const { *slot(mix) = position | tag(mix); }
};

template <unsigned kShortLog, unsigned kLongLog>
[[gnu::always_inline]] inline void parseDoubleHashBody(ParserState& state, const std::uint8_t* blockStart,
                                                       const std::uint8_t* blockEnd, RepeatOffsets& reps,
                                                       SequenceStore& out) {
  out.literals.clear();
  out.sequences.clear();
  const std::uint8_t* const base = state.frameStart;
  const std::uint32_t positionMask = state.positionBits >= 32 ? UINT32_MAX : (1u << state.positionBits) - 1;
  // The long table has room for two words per slot; one is used, so that the two
  // tables take less of the cache.
  const TaggedTable<kShortLog> shortTable{state.hashTable.data(), state.hashLog, ~positionMask};
  const TaggedTable<kLongLog> longTable{state.longHashTable.data(), state.longHashLog, ~positionMask};
  const std::uint32_t maxDistance = state.maxDistance;

  const std::uint8_t* anchor = blockStart;
  const std::uint8_t* ip = blockStart + (blockStart == base ? 1 : 0);
  if (blockEnd - blockStart < kTailMargin + 1) {
    storeLastLiterals(out, anchor, static_cast<std::size_t>(blockEnd - anchor));
    return;
  }
  const std::uint8_t* const ilimit = blockEnd - kTailMargin;
  // Every sequence covers at least 4 bytes of the block.
  SequenceWriter sequences = SequenceWriter::open(out, static_cast<std::size_t>(blockEnd - blockStart), kRepeatMin);

  // A stored entry is usable when its check bits match and its position lies before
  // `current` within the window. A tag has no position bits, so stored ^ tag is the
  // position when the check bits match and at least 2^positionBits, beyond any current,
  // when they do not: one comparison tests both. On the fastest level's full frames
  // (constant logs) the window covers the whole frame.
  constexpr bool kWholeFrame = kShortLog != 0;
  const auto usable = [&](std::uint32_t stored, std::uint32_t tag, std::uint32_t current) {
    const std::uint32_t candidate = stored ^ tag;
    return candidate < current && (kWholeFrame || current - candidate <= maxDistance);
  };

  while (ip < ilimit) {
    const auto current = static_cast<std::uint32_t>(ip - base);
    const std::uint64_t longMix = mix8(ip);
    const std::uint64_t shortMix = mix5(ip);
    std::uint32_t* const longSlot = longTable.slot(longMix);
    std::uint32_t* const shortSlot = shortTable.slot(shortMix);
    const std::uint32_t longStored = *longSlot;
    const std::uint32_t shortStored = *shortSlot;
    const std::uint32_t longTag = longTable.tag(longMix);
    const std::uint32_t shortTag = shortTable.tag(shortMix);
    *longSlot = current | longTag;
    *shortSlot = current | shortTag;

    const std::uint8_t* matchStart;
    std::uint32_t length;
    std::uint32_t distance;
    // The most recent distance one byte on: the cheapest sequence there is.
    const std::uint32_t rep1 = reps[0];
    if (__builtin_expect(rep1 <= current, 1) && read32(ip + 1) == read32(ip + 1 - rep1)) {
      matchStart = ip + 1;
      length = kRepeatMin + forwardMatchLength(ip + 1 + kRepeatMin, ip + 1 + kRepeatMin - rep1, blockEnd);
      distance = rep1;
    } else if (usable(longStored, longTag, current) && read64(base + (longStored ^ longTag)) == read64(ip)) {
      const std::uint32_t longCandidate = longStored ^ longTag;
      const std::uint8_t* match = base + longCandidate;
      length = kLongMin + forwardMatchLength(ip + kLongMin, match + kLongMin, blockEnd);
      const std::uint32_t back = backwardMatchLength(ip, match, anchor, base);
      matchStart = ip - back;
      length += back;
      distance = current - longCandidate;
    } else if (usable(shortStored, shortTag, current) && read32(base + (shortStored ^ shortTag)) == read32(ip)) {
      // A short hit; a long hit one byte on is usually the better match.
      const std::uint64_t nextMix = mix8(ip + 1);
      std::uint32_t* const nextSlot = longTable.slot(nextMix);
      const std::uint32_t nextStored = *nextSlot;
      const std::uint32_t nextTag = longTable.tag(nextMix);
      *nextSlot = (current + 1) | nextTag;
      const std::uint8_t* match;
      if (usable(nextStored, nextTag, current + 1) && read64(base + (nextStored ^ nextTag)) == read64(ip + 1)) {
        match = base + (nextStored ^ nextTag);
        matchStart = ip + 1;
        length = kLongMin + forwardMatchLength(ip + 1 + kLongMin, match + kLongMin, blockEnd);
      } else {
        match = base + (shortStored ^ shortTag);
        matchStart = ip;
        length = 4 + forwardMatchLength(ip + 4, match + 4, blockEnd);
      }
      const std::uint32_t back = backwardMatchLength(matchStart, match, anchor, base);
      matchStart -= back;
      match -= back;
      length += back;
      distance = static_cast<std::uint32_t>(matchStart - match);
    } else {
      ip += ((ip - anchor) >> kSearchStrength) + 1;
      continue;
    }

    storeSequenceOnly(sequences, reps, static_cast<std::uint32_t>(matchStart - anchor), distance, length);
    ip = matchStart + length;
    anchor = ip;

    if (ip <= ilimit) {
      // Index a position inside the match and the two before its end, so that what
      // follows can find them.
      const std::uint32_t inside = current + 2;
      longTable.store(mix8(base + inside), inside);
      shortTable.store(mix5(base + inside), inside);
      const auto end = static_cast<std::uint32_t>(ip - base);
      longTable.store(mix8(ip - 2), end - 2);
      shortTable.store(mix5(ip - 1), end - 1);

      ip = storeSecondRepeatRuns(sequences, reps, base, ip, ilimit + 1, blockEnd, [&](const std::uint8_t* p) {
        const auto here = static_cast<std::uint32_t>(p - base);
        shortTable.store(mix5(p), here);
        longTable.store(mix8(p), here);
      });
      anchor = ip;
    }
  }
  sequences.close(out);
  gatherLiterals(out, blockStart, blockEnd);
}

struct DoubleHashFinder {
  // The fastest level's tables on a full frame: 2^16 slots of 5-byte prefixes and 2^17 of
  // 8-byte prefixes, with a window that covers the frame. Other sizes take the finder with
  // shifts by variables and the distance tested.
  static constexpr unsigned kShortLog = 16;
  static constexpr unsigned kLongLog = 17;
  template <unsigned kShort, unsigned kLong>
  [[gnu::always_inline]] static void body(ParserState& state, const std::uint8_t* blockStart,
                                          const std::uint8_t* blockEnd, RepeatOffsets& reps, SequenceStore& out) {
    parseDoubleHashBody<kShort, kLong>(state, blockStart, blockEnd, reps, out);
  }
};

}  // namespace

void parseDoubleHash(ParserState& state, const std::uint8_t* blockStart, const std::uint8_t* blockEnd,
                     RepeatOffsets& reps, SequenceStore& out) {
  using Finder = DoubleHashFinder;
  const bool fullTables =
      state.hashLog == Finder::kShortLog && state.longHashLog == Finder::kLongLog && windowCoversFrame(state);
  runFinder<Finder>(fullTables, state, blockStart, blockEnd, reps, out);
}

}  // namespace drux::pack
