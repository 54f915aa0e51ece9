#include <algorithm>

#include "pack/block/block_parser.h"
#include "pack/block/finder_variants.h"
#include "pack/block/match_length.h"
#include "pack/block/repeat_runs.h"
#include "pack/block/sequence_code_map.h"

namespace drux::pack {
namespace {

constexpr std::uint32_t kShortMin = 4;  // bytes the short table hashes and a short hit proves
constexpr std::uint32_t kLongMin = 8;   // bytes the long table hashes and a long hit proves
// Hashing reads 8 bytes at a position, so the search stops this far before the end.
constexpr std::ptrdiff_t kTailMargin = 8;
// Each short bucket keeps the two most recent positions of its hash.
constexpr unsigned kShortWays = 2;
// A match one byte on must win by this much (in quarter bytes) to replace the first.
// Half a byte packs smallest on the corpus: a whole byte costs 0.12%, none 0.09%.
constexpr int kLazyBonus = 2;
// A match at least this long is taken at once: a later start rarely beats it, and the
// second search costs a cache miss in the long table.
constexpr std::uint32_t kLazyBelow = 32;
// The table entries of the position this many steps ahead are fetched into the cache
// while this one is searched, and those of a match's end as soon as it is known, before
// the positions inside the match are indexed: with the tables out of the second-level
// cache most probes would otherwise wait on memory (-3 packs the corpus 8 to 20% faster).
constexpr unsigned kPrefetchSteps = 4;
// The default level's parameters (-2 and -3), compiled in as constants with its tables,
// so that the search loop needs no registers for them.
constexpr std::uint32_t kDefaultMinLength = 4;
constexpr unsigned kDefaultInsertStep = 4;
constexpr unsigned kDefaultLazyDepth = 1;
// Positions of the default level's frames (32 MiB) fit in this many bits; its table
// entries keep check bits above them. Any frame whose positions fit uses the same check
// bits: the hashes cover exactly the bytes a candidate is compared on (4 or 8), so a
// candidate whose bytes match always has matching check bits, and fewer check bits only
// let more of the wrong ones through to the comparison. The mask is then a constant and
// the search loop has one more register free.
constexpr unsigned kDefaultPositionBits = 25;

struct Match {
  std::uint32_t length = 0;
  std::uint32_t distance = 0;
};

// What a match saves, in quarter bytes: its length against the bits of its distance.
// Repeat distances cost almost nothing to name.
int gainOf(const Match& m, bool repeat) {
  if (m.length == 0) return 0;
  return static_cast<int>(m.length * 4) - (repeat ? 1 : static_cast<int>(highestBit(m.distance + 3)));
}

// kShortLog and kLongLog, when not 0, are the tables' logs known when compiling: the
// default level's tables on a full frame, whose hashes then shift by constants. Its
// window then covers the whole frame, so no candidate is too far back (kWholeFrame).
template <unsigned kShortLog, unsigned kLongLog>
struct Finder {
  static constexpr bool kWholeFrame = kShortLog != 0;
  const std::uint8_t* base;
  const std::uint8_t* end;  // the block's end: matches stop there
  std::uint32_t* shortTable;
  std::uint32_t* longTable;
  unsigned shortLog;  // buckets of kShortWays entries
  unsigned longLog;
  // An entry holds a position in its low bits and, in the bits above (checkMask), more
  // bits of its prefix's hash: most candidates whose bytes differ are dismissed without
  // a read far back in the frame.
  std::uint32_t checkMask;
  std::uint32_t maxDistance;

  // Hash of the 8-byte prefix: its top bits pick the long slot, the next ones (moved to
  // the top of `tag`, whose position bits are 0) are the check bits. An entry xor the tag
  // is then the entry's position when the check bits match, and at least 2^positionBits,
  // beyond any position of the frame, when they do not: comparing it with the current
  // position tests both at once.
  unsigned shortBits() const { return kShortLog != 0 ? kShortLog : shortLog; }
  unsigned longBits() const { return kLongLog != 0 ? kLongLog : longLog; }
  std::uint32_t longSlot(std::uint64_t mix) const { return static_cast<std::uint32_t>(mix >> (64 - longBits())); }
  std::uint32_t longTag(std::uint64_t mix) const {
    return static_cast<std::uint32_t>(mix >> (32 - longBits())) & check();
  }
  std::uint32_t* shortBucket(std::uint32_t mix) const { return shortTable + kShortWays * (mix >> (32 - shortBits())); }
  std::uint32_t shortTag(std::uint32_t mix) const { return (mix << shortBits()) & check(); }
  std::uint32_t check() const { return kWholeFrame ? ~((1u << kDefaultPositionBits) - 1) : checkMask; }
  static std::uint32_t entry(std::uint32_t position, std::uint32_t tag) { return position | tag; }

  static std::uint64_t longMix(std::uint64_t prefix) { return prefix * 0xCF1BBCDCB7A56463ull; }
  static std::uint32_t shortMix(std::uint32_t prefix) { return prefix * 2654435761u; }

  // Asks for the table entries of p to be brought into the cache: the long table is
  // larger than the second-level cache, and a probe that waits for it stalls the loop.
  void prefetch(const std::uint8_t* p) const {
    const std::uint64_t prefix = read64(p);
    __builtin_prefetch(longTable + longSlot(longMix(prefix)));
    __builtin_prefetch(shortBucket(shortMix(static_cast<std::uint32_t>(prefix))));
  }

  // Records p in the short table only: inside matches, where a long table entry would
  // cost a cache miss for a prefix that the match itself mostly repeats.
  void insertShort(const std::uint8_t* p) const {
    const auto position = static_cast<std::uint32_t>(p - base);
    const std::uint32_t smix = shortMix(read32(p));
    std::uint32_t* const bucket = shortBucket(smix);
    bucket[1] = bucket[0];
    bucket[0] = entry(position, shortTag(smix));
  }

  // Records p in both tables without searching them: for positions inside matches, so
  // that what follows can find them.
  void insert(const std::uint8_t* p) const {
    const auto position = static_cast<std::uint32_t>(p - base);
    const std::uint64_t lmix = longMix(read64(p));
    longTable[longSlot(lmix)] = entry(position, longTag(lmix));
    const std::uint32_t smix = shortMix(read32(p));
    std::uint32_t* const bucket = shortBucket(smix);
    bucket[1] = bucket[0];
    bucket[0] = entry(position, shortTag(smix));
  }

  // What a probe of the tables at a position read: the entries it replaced, the tags
  // they are checked against, and the bytes there.
  struct Probe {
    std::uint64_t here64;
    std::uint32_t longStored;
    std::uint32_t short0;
    std::uint32_t short1;
    std::uint32_t ltag;
    std::uint32_t stag;
    std::uint32_t current;
    // Whether an entry's check bits match with a position before this one, or the most
    // recent repeat distance gives 4 bytes: most positions have neither, and are left
    // after this one test.
    bool anyCandidate(bool repeatHit) const {
      return repeatHit || (longStored ^ ltag) < current || (short0 ^ stag) < current || (short1 ^ stag) < current;
    }
  };

  // Records ip in both tables and returns what they held.
  [[gnu::always_inline]] Probe probe(const std::uint8_t* ip) const {
    const auto current = static_cast<std::uint32_t>(ip - base);
    const std::uint64_t here64 = read64(ip);
    const std::uint64_t lmix = longMix(here64);
    const std::uint32_t ltag = longTag(lmix);
    std::uint32_t* const slot = longTable + longSlot(lmix);
    const std::uint32_t smix = shortMix(static_cast<std::uint32_t>(here64));
    const std::uint32_t stag = shortTag(smix);
    std::uint32_t* const bucket = shortBucket(smix);
    const std::uint32_t longStored = *slot;
    *slot = entry(current, ltag);
    const std::uint32_t short0 = bucket[0];
    const std::uint32_t short1 = bucket[1];
    bucket[1] = short0;
    bucket[0] = entry(current, stag);
    return Probe{here64, longStored, short0, short1, ltag, stag, current};
  }

  bool repeatHit(const std::uint8_t* ip, std::uint64_t here64, std::uint32_t rep0) const {
    return rep0 <= static_cast<std::uint32_t>(ip - base) && read32(ip - rep0) == static_cast<std::uint32_t>(here64);
  }

  // The best match at ip among the most recent repeat distance (when repeatHit), the
  // long slot's candidate and the short bucket's two, by what each saves.
  [[gnu::always_inline]] Match evaluate(const std::uint8_t* ip, const Probe& pr, bool repHit, std::uint32_t rep0,
                                        bool& repeat) const {
    const auto current = static_cast<std::uint32_t>(ip - base);
    const std::uint64_t here64 = pr.here64;
    const auto here32 = static_cast<std::uint32_t>(here64);
    Match best;
    repeat = false;
    if (repHit) {
      best = Match{kRepeatMin + forwardMatchLength(ip + kRepeatMin, ip + kRepeatMin - rep0, end), rep0};
      repeat = true;
    }
    int bestGain = gainOf(best, repeat);
    const auto consider = [&](std::uint32_t candidate, std::uint32_t proven) {
      if (candidate >= current || (!kWholeFrame && current - candidate > maxDistance)) return;
      const std::uint8_t* match = base + candidate;
      if (proven == kLongMin ? read64(match) != here64 : read32(match) != here32) return;
      const Match m{proven + forwardMatchLength(ip + proven, match + proven, end), current - candidate};
      const int gain = gainOf(m, false);
      if (gain > bestGain) {
        best = m;
        bestGain = gain;
        repeat = false;
      }
    };
    consider(pr.longStored ^ pr.ltag, kLongMin);
    consider(pr.short0 ^ pr.stag, kShortMin);
    consider(pr.short1 ^ pr.stag, kShortMin);
    return best;
  }

  // probe and evaluate in one: the best match at ip, which is recorded in the tables.
  [[gnu::always_inline]] Match find(const std::uint8_t* ip, std::uint32_t rep0, bool& repeat) const {
    const Probe pr = probe(ip);
    return evaluate(ip, pr, repeatHit(ip, pr.here64, rep0), rep0, repeat);
  }
};

template <unsigned kShortLog, unsigned kLongLog>
[[gnu::always_inline]] inline void parseFastLazyBody(ParserState& state, const std::uint8_t* blockStart,
                                                     const std::uint8_t* blockEnd, RepeatOffsets& reps,
                                                     SequenceStore& out) {
  out.literals.clear();
  out.sequences.clear();
  const ParserParams& params = state.params;
  const std::uint8_t* const base = state.frameStart;
  const std::uint8_t* anchor = blockStart;
  const std::uint8_t* ip = blockStart;
  if (blockEnd - blockStart < kTailMargin + 1) {
    storeLastLiterals(out, anchor, static_cast<std::size_t>(blockEnd - anchor));
    return;
  }
  if (state.longHashTable.empty()) {
    parseGreedyHash(state, blockStart, blockEnd, reps, out);
    return;
  }
  const unsigned positionBits = state.positionBits;
  const std::uint32_t positionMask = positionBits >= 32 ? UINT32_MAX : (1u << positionBits) - 1;
  const Finder<kShortLog, kLongLog> finder{base,
                                           blockEnd,
                                           state.hashTable.data(),
                                           state.longHashTable.data(),
                                           state.hashLog - 1,
                                           state.longHashLog + 1,  // the table has room for two words per slot
                                           ~positionMask,
                                           state.maxDistance};
  // On the default level's full frames its parameters are constants too (kDefault*).
  constexpr bool kDefaults = kShortLog != 0;
  const std::uint32_t minLength = kDefaults ? kDefaultMinLength : std::max(params.minMatch, 4u);
  const unsigned insertStep = kDefaults ? kDefaultInsertStep : std::max(params.insertStep, 1u);
  // The parameters and the repeat distances are read once into locals: the tables are
  // words like them, so the compiler would otherwise read them again after every store.
  const unsigned lazyDepth = kDefaults ? kDefaultLazyDepth : params.lazyDepth;
  // Over a run of literals the step grows by one every 2^skipShift positions, up to
  // 1 + maxSkip.
  const unsigned skipShift = kDefaults ? kDefaultSkipShift : params.skipShift;
  const unsigned maxSkip = kDefaults ? kDefaultMaxSkip : params.maxSkip;
  RepeatOffsets history = reps;

  const std::uint8_t* const ilimit = blockEnd - kTailMargin;
  // Every sequence covers at least 4 bytes of the block.
  SequenceWriter sequences = SequenceWriter::open(out, static_cast<std::size_t>(blockEnd - blockStart), kRepeatMin);
  while (ip < ilimit) {
    // Step over the positions without a candidate in a loop of their own.
    unsigned step;
    typename Finder<kShortLog, kLongLog>::Probe probe;
    bool repHit;
    for (;;) {
      step = 1 + std::min(static_cast<unsigned>((ip - anchor) >> skipShift), maxSkip);
      if (__builtin_expect(ip + kPrefetchSteps * step < ilimit, 1)) finder.prefetch(ip + kPrefetchSteps * step);
      probe = finder.probe(ip);
      repHit = finder.repeatHit(ip, probe.here64, history[0]);
      if (probe.anyCandidate(repHit)) break;
      ip += step;
      if (ip >= ilimit) goto done;
    }
    bool repeat;
    Match best = finder.evaluate(ip, probe, repHit, history[0], repeat);
    if (best.length < minLength) {
      ip += step;
      continue;
    }
    // A match that starts one byte later may be longer or closer; look only when this
    // one is short, since a long one rarely loses, and not when it is a repeat: a repeat
    // costs almost nothing to name, and trading it for a match one byte on packs larger
    // (the corpus by 20 KB at -3).
    const std::uint8_t* start = ip;
    for (unsigned deferred = 0; deferred < lazyDepth && best.length < kLazyBelow && !repeat && start + 1 < ilimit;
         ++deferred) {
      bool nextRepeat;
      const Match next = finder.find(start + 1, history[0], nextRepeat);
      if (next.length < minLength || gainOf(next, nextRepeat) <= gainOf(best, repeat) + kLazyBonus) break;
      best = next;
      repeat = nextRepeat;
      ++start;
    }
    // Grow the match backwards over literals that equal the bytes before it.
    if (!repeat) {
      const std::uint32_t back = backwardMatchLength(start, start - best.distance, anchor, base);
      start -= back;
      best.length += back;
    }
    storeSequenceOnly(sequences, history, static_cast<std::uint32_t>(start - anchor), best.distance, best.length);
    ip = start + best.length;
    anchor = ip;
    // The positions up to the prefetch distance after the match were not fetched as the
    // search went: the first of them are searched next, and the lazy step reads one on.
    if (ip + kPrefetchSteps < ilimit) {
      for (unsigned k = 0; k < kPrefetchSteps; ++k) finder.prefetch(ip + k);
    } else if (ip < ilimit) {
      finder.prefetch(ip);
    }
    // Index some positions inside the match and the two before its end, where the next
    // matches most often begin. Only the last enters the long table too: another long
    // entry a byte earlier costs a cache miss and finds almost nothing new (without it
    // the corpus packs 0.2% smaller, with 13% fewer misses in a 1 MiB cache).
    if (ip <= ilimit) {
      for (const std::uint8_t* p = start + 2; p < ip - 2; p += insertStep) finder.insertShort(p);
      finder.insertShort(ip - 2);
      finder.insert(ip - 1);
    }
    ip = storeSecondRepeatRuns(sequences, history, base, ip, ilimit, blockEnd, [&](const std::uint8_t* p) { finder.insert(p); });
    anchor = ip;
  }
done:
  reps = history;
  sequences.close(out);
  gatherLiterals(out, blockStart, blockEnd);
}

struct FastLazyFinder {
  // The default level's tables on a full frame: 2^15 buckets of two 4-byte prefixes and
  // 2^19 slots of 8-byte prefixes. Other sizes, and other parameters than the default
  // level's, take the finder with shifts and parameters read from the state.
  static constexpr unsigned kShortLog = 15;
  static constexpr unsigned kLongLog = 19;
  template <unsigned kShort, unsigned kLong>
  [[gnu::always_inline]] static void body(ParserState& state, const std::uint8_t* blockStart,
                                          const std::uint8_t* blockEnd, RepeatOffsets& reps, SequenceStore& out) {
    parseFastLazyBody<kShort, kLong>(state, blockStart, blockEnd, reps, out);
  }
};

}  // namespace

void parseFastLazy(ParserState& state, const std::uint8_t* blockStart, const std::uint8_t* blockEnd,
                   RepeatOffsets& reps, SequenceStore& out) {
  using Finder = FastLazyFinder;
  const ParserParams& params = state.params;
  const bool fullTables = state.hashLog - 1 == Finder::kShortLog && state.longHashLog + 1 == Finder::kLongLog &&
                          std::max(params.minMatch, 4u) == kDefaultMinLength &&
                          params.insertStep == kDefaultInsertStep && params.lazyDepth == kDefaultLazyDepth &&
                          params.skipShift == kDefaultSkipShift && params.maxSkip == kDefaultMaxSkip &&
                          state.positionBits <= kDefaultPositionBits &&
                          windowCoversFrame(state);
  runFinder<Finder>(fullTables, state, blockStart, blockEnd, reps, out);
}

}  // namespace drux::pack
