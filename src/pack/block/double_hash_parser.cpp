#include <algorithm>

#include "pack/block/block_parser.h"
#include "pack/block/match_length.h"
#include "pack/block/repeat_runs.h"

namespace drux::pack {
namespace {

constexpr std::uint32_t kLongMin = 8;    // bytes the long table hashes and a long hit proves
constexpr std::uint32_t kShortMin = 5;   // bytes the short table hashes
constexpr std::uint32_t kRepeatMin = 4;  // a repeat distance pays from 4 equal bytes
// Every 2^kSearchStrength literals without a match, the step grows by one.
constexpr unsigned kSearchStrength = 8;
// Hashing reads 8 bytes at a position, so the search stops this far before the end.
constexpr std::ptrdiff_t kTailMargin = 8;

}  // namespace

void parseDoubleHash(ParserState& state, const std::uint8_t* blockStart, const std::uint8_t* blockEnd,
                     RepeatOffsets& reps, SequenceStore& out) {
  out.literals.clear();
  out.sequences.clear();
  const std::uint8_t* const base = state.frameStart;
  const unsigned shortLog = state.hashLog;
  const unsigned longLog = state.longHashLog;
  std::uint32_t* const shortTable = state.hashTable.data();
  std::uint32_t* const longTable = state.longHashTable.data();
  const std::uint32_t maxDistance = state.maxDistance;

  const std::uint8_t* anchor = blockStart;
  const std::uint8_t* ip = blockStart + (blockStart == base ? 1 : 0);
  if (blockEnd - blockStart < kTailMargin + 1) {
    storeLastLiterals(out, anchor, static_cast<std::size_t>(blockEnd - anchor));
    return;
  }
  const std::uint8_t* const ilimit = blockEnd - kTailMargin;

  // The long table holds pairs: a position and its first four bytes, so that most wrong
  // candidates are dismissed without a read far back in the frame.
  const auto storeLong = [&](std::uint32_t slot, std::uint32_t position) {
    longTable[2 * slot] = position;
    longTable[2 * slot + 1] = read32(base + position);
  };
  // A stored position is usable when it lies before ip within the window.
  const auto usable = [&](std::uint32_t candidate, std::uint32_t current) {
    return candidate < current && current - candidate <= maxDistance;
  };

  while (ip < ilimit) {
    const auto current = static_cast<std::uint32_t>(ip - base);
    const std::uint32_t hl = hash8(ip, longLog);
    const std::uint32_t hs = hash5(ip, shortLog);
    const std::uint32_t longCandidate = longTable[2 * hl];
    const std::uint32_t longPrefix = longTable[2 * hl + 1];
    const std::uint32_t shortCandidate = shortTable[hs];
    const std::uint32_t here32 = read32(ip);
    storeLong(hl, current);
    shortTable[hs] = current;

    const std::uint8_t* matchStart;
    std::uint32_t length;
    std::uint32_t distance;
    // The most recent distance one byte on: the cheapest sequence there is.
    const std::uint32_t rep1 = reps[0];
    if (rep1 <= current + 1 - 1 && read32(ip + 1) == read32(ip + 1 - rep1)) {
      matchStart = ip + 1;
      length = kRepeatMin + forwardMatchLength(ip + 1 + kRepeatMin, ip + 1 + kRepeatMin - rep1, blockEnd);
      distance = rep1;
    } else if (longPrefix == here32 && usable(longCandidate, current) && read64(base + longCandidate) == read64(ip)) {
      const std::uint8_t* match = base + longCandidate;
      length = kLongMin + forwardMatchLength(ip + kLongMin, match + kLongMin, blockEnd);
      const std::uint32_t back = backwardMatchLength(ip, match, anchor, base);
      matchStart = ip - back;
      length += back;
      distance = current - longCandidate;
    } else if (usable(shortCandidate, current) && read32(base + shortCandidate) == here32) {
      // A short hit; a long hit one byte on is usually the better match.
      const std::uint32_t hl1 = hash8(ip + 1, longLog);
      const std::uint32_t longNext = longTable[2 * hl1];
      const std::uint32_t longNextPrefix = longTable[2 * hl1 + 1];
      storeLong(hl1, current + 1);
      const std::uint8_t* match;
      if (longNextPrefix == read32(ip + 1) && usable(longNext, current + 1) && read64(base + longNext) == read64(ip + 1)) {
        match = base + longNext;
        matchStart = ip + 1;
        length = kLongMin + forwardMatchLength(ip + 1 + kLongMin, match + kLongMin, blockEnd);
      } else {
        match = base + shortCandidate;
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

    storeSequence(out, reps, anchor, static_cast<std::uint32_t>(matchStart - anchor), distance, length);
    ip = matchStart + length;
    anchor = ip;

    if (ip <= ilimit) {
      // Index a position inside the match and the two before its end, so that what
      // follows can find them.
      const std::uint32_t inside = current + 2;
      storeLong(hash8(base + inside, longLog), inside);
      shortTable[hash5(base + inside, shortLog)] = inside;
      const auto end = static_cast<std::uint32_t>(ip - base);
      storeLong(hash8(ip - 2, longLog), end - 2);
      shortTable[hash5(ip - 1, shortLog)] = end - 1;

      ip = storeSecondRepeatRuns(out, reps, base, ip, ilimit + 1, blockEnd, [&](const std::uint8_t* p) {
        const auto here = static_cast<std::uint32_t>(p - base);
        shortTable[hash5(p, shortLog)] = here;
        storeLong(hash8(p, longLog), here);
      });
      anchor = ip;
    }
  }
  storeLastLiterals(out, anchor, static_cast<std::size_t>(blockEnd - anchor));
}

}  // namespace drux::pack
