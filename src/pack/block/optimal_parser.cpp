// The optimal parser. From a start position it prices every way forward over a window of
// positions: a literal, or any length of any match found (repeat codes with the history
// of the path that reaches the position, then the tree's matches). Each position keeps
// its cheapest way in; when no way reaches past the last position reached, the cheapest
// path to there is walked back and its sequences stored.
#include <algorithm>

#include "pack/block/binary_tree.h"
#include "pack/block/block_parser.h"
#include "pack/block/match_length.h"
#include "pack/block/sequence_code_map.h"

namespace drux::pack {
namespace {

// Positions one run of the dynamic program may span. Longer runs find slightly better
// paths at a cost in memory and time that grows with them.
constexpr std::uint32_t kWindowCells = 1u << 12;
// Matches start only where 8 bytes can be read: the tree hashes and compares that much.
constexpr std::ptrdiff_t kTailMargin = 8;
// Repeat codes cost a few bits, so even a match of the format's shortest length may pay.
constexpr std::uint32_t kMinRepeatLength = 3;
static_assert(kMinRepeatLength >= kMinMatch);
constexpr std::uint32_t kUnreached = UINT32_MAX;

struct Prices {
  const SymbolPrices& p;

  std::uint32_t literal(std::uint8_t byte) const { return p.literal[byte]; }

  std::uint32_t litLength(std::uint32_t length) const {
    const unsigned code = literalLengthCode(length);
    return p.litLengthCode[code] + LL_bits[code] * kOneBitPrice;
  }

  std::uint32_t matchLength(std::uint32_t length) const {
    const unsigned code = matchLengthCode(length);
    return p.matchLengthCode[code] + ML_bits[code] * kOneBitPrice;
  }

  std::uint32_t offset(std::uint32_t offsetValue) const {
    const unsigned code = offsetCode(offsetValue);
    return p.offsetCode[code] + code * kOneBitPrice;
  }
};

struct Parse {
  ParserState& state;
  const TreeFinder finder;
  const Prices prices;
  const std::uint8_t* const base;
  const std::uint8_t* const blockEnd;
  const std::uint8_t* const matchLimit;  // matches start before here
  const std::uint32_t targetLength;      // a match this long is taken at once
  OptimalCell* const cells;
  FoundMatch* const found;

  // Lists the repeat-code matches, then the tree's, at `ip` for a path with history
  // `reps` and `litLength` pending literals. Returns how many; the tree's come last,
  // from `treeFrom` on, with lengths increasing.
  unsigned findMatches(const std::uint8_t* ip, const RepeatOffsets& reps, std::uint32_t litLength,
                       unsigned& treeFrom) {
    const auto position = static_cast<std::uint32_t>(ip - base);
    const auto maxLength = static_cast<std::uint32_t>(blockEnd - ip);
    unsigned count = 0;
    for (std::uint32_t code = 1; code <= kRepeatOffsetValues; ++code) {
      const std::uint32_t distance = distanceFor(reps, code, litLength);
      if (distance == 0 || distance > position) continue;
      const std::uint8_t* const match = ip - distance;
      if (ip[0] != match[0] || ip[1] != match[1] || ip[2] != match[2]) continue;
      const std::uint32_t length = forwardMatchLength(ip, match, blockEnd);
      if (length >= kMinRepeatLength) found[count++] = FoundMatch{length, distance};
    }
    treeFrom = count;
    if (position >= state.nextToIndex) {
      fillTree(state, finder, position);
      count += insertAndFind(state, finder, position, maxLength, found + count);
    }
    return count;
  }
};

// Stores the matches of the path that ends at cells[end], followed by `last` (from
// `end`) if it has a length, and moves `anchor` past the last one.
void storePath(OptimalWorkspace& ws, std::uint32_t end, FoundMatch last, const std::uint8_t* windowStart,
                        const std::uint8_t*& anchor, RepeatOffsets& reps, SequenceStore& out) {
  ws.path.clear();
  if (last.length != 0) ws.path.push_back(ChosenMatch{end, last.length, last.distance, 0});
  for (std::uint32_t at = end; at > 0;) {
    const OptimalCell& cell = ws.cells[at];
    if (cell.matchLength == 0) {
      --at;
      continue;
    }
    at -= cell.matchLength;
    ws.path.push_back(ChosenMatch{at, cell.matchLength, cell.distance, cell.offsetValue});
  }
  for (std::size_t i = ws.path.size(); i-- > 0;) {
    const ChosenMatch& m = ws.path[i];
    const std::uint8_t* const start = windowStart + m.start;
    storeSequence(out, reps, anchor, static_cast<std::uint32_t>(start - anchor), m.distance, m.length);
    if (m.offsetValue != 0 && out.sequences.back().offsetValue != m.offsetValue) ++ws.mispricedOffsets;
    anchor = start + m.length;
  }
}

// Offers every length of the listed matches at cells[from] to the cells they reach,
// growing `lastPos` (the farthest cell reached) as they go past it.
void offerMatches(Parse& parse, std::uint32_t from, unsigned count, unsigned treeFrom, std::uint32_t& lastPos) {
  OptimalCell* const cells = parse.cells;
  const OptimalCell origin = cells[from];
  // The pending literals end here; the match's end starts a new run of none.
  const std::uint32_t basePrice = origin.price + parse.prices.litLength(0);
  std::uint32_t treeListed = parse.finder.minLength - 1;
  for (unsigned i = 0; i < count; ++i) {
    const FoundMatch m = parse.found[i];
    const std::uint32_t offsetValue = offsetValueFor(origin.reps, m.distance, origin.litLength);
    const std::uint32_t offsetPrice = basePrice + parse.prices.offset(offsetValue);
    // Repeat codes try every length; the tree's matches only the lengths that the
    // shorter (and nearer) ones before them do not reach.
    std::uint32_t shortest = kMinRepeatLength;
    if (i >= treeFrom) {
      shortest = treeListed + 1;
      treeListed = m.length;
    }
    for (std::uint32_t length = shortest; length <= m.length; ++length) {
      const std::uint32_t to = from + length;
      while (lastPos < to) cells[++lastPos].price = kUnreached;
      const std::uint32_t price = offsetPrice + parse.prices.matchLength(length);
      OptimalCell& cell = cells[to];
      if (price >= cell.price) continue;
      cell.price = price;
      cell.matchLength = length;
      cell.distance = m.distance;
      cell.offsetValue = offsetValue;
      cell.litLength = 0;
      cell.reps = origin.reps;
      updateRepeatOffsets(cell.reps, offsetValue, origin.litLength);
    }
  }
}

FoundMatch longestOf(const FoundMatch* found, unsigned count) {
  FoundMatch longest{0, 0};
  for (unsigned i = 0; i < count; ++i)
    if (found[i].length > longest.length) longest = found[i];
  return longest;
}

// One run of the dynamic program from `ip`; stores the sequences of the path it chooses.
// Returns how many bytes it went forward (at least one).
std::uint32_t parseWindow(Parse& parse, const std::uint8_t* ip, const std::uint8_t*& anchor, RepeatOffsets& reps,
                          SequenceStore& out) {
  OptimalCell* const cells = parse.cells;
  const auto startLitLength = static_cast<std::uint32_t>(ip - anchor);
  unsigned treeFrom = 0;
  unsigned count = parse.findMatches(ip, reps, startLitLength, treeFrom);
  if (count == 0) return 1;
  FoundMatch longest = longestOf(parse.found, count);
  if (longest.length >= parse.targetLength) {
    storeSequence(out, reps, anchor, startLitLength, longest.distance, longest.length);
    anchor = ip + longest.length;
    return longest.length;
  }

  cells[0] = OptimalCell{parse.prices.litLength(startLitLength), 0, 0, 0, startLitLength, reps};
  std::uint32_t lastPos = 0;
  offerMatches(parse, 0, count, treeFrom, lastPos);
  if (lastPos == 0) return 1;
  FoundMatch finalMatch{0, 0};
  std::uint32_t cur = 1;
  for (;; ++cur) {
    const OptimalCell& before = cells[cur - 1];
    const std::uint32_t literalPrice = before.price + parse.prices.literal(ip[cur - 1]) +
                                       parse.prices.litLength(before.litLength + 1) -
                                       parse.prices.litLength(before.litLength);
    if (literalPrice < cells[cur].price) {
      cells[cur] = OptimalCell{literalPrice, 0, 0, 0, before.litLength + 1, before.reps};
    }
    if (cur == lastPos) break;
    const std::uint8_t* const p = ip + cur;
    if (p >= parse.matchLimit) continue;
    count = parse.findMatches(p, cells[cur].reps, cells[cur].litLength, treeFrom);
    if (count == 0) continue;
    longest = longestOf(parse.found, count);
    if (longest.length >= parse.targetLength || cur + longest.length > kWindowCells) {
      // Take it: whatever way reaches `cur`, this match is where the path goes on.
      finalMatch = longest;
      break;
    }
    offerMatches(parse, cur, count, treeFrom, lastPos);
  }
  storePath(parse.state.optimal, cur, finalMatch, ip, anchor, reps, out);
  return cur + finalMatch.length;
}

void parseBlock(ParserState& state, const std::uint8_t* blockStart, const std::uint8_t* blockEnd,
                RepeatOffsets& reps, SequenceStore& out) {
  out.literals.clear();
  out.sequences.clear();
  OptimalWorkspace& ws = state.optimal;
  const TreeFinder finder = treeFinderFor(state);
  ws.cells.resize(kWindowCells + 1);
  ws.found.resize(maxFoundMatches(finder) + kRepeatOffsetCount);
  const std::uint8_t* const matchLimit =
      state.frameEnd - blockStart > kTailMargin ? std::min(blockEnd, state.frameEnd - kTailMargin) : blockStart;
  const std::uint32_t targetLength =
      std::clamp<std::uint32_t>(state.params.targetLength == 0 ? kWindowCells : state.params.targetLength,
                                finder.minLength + 1, kWindowCells);
  Parse parse{state,           finder,          Prices{ws.prices}, state.frameStart, blockEnd, matchLimit,
              targetLength, ws.cells.data(), ws.found.data()};
  const std::uint8_t* anchor = blockStart;
  for (const std::uint8_t* ip = blockStart; ip < matchLimit;) ip += parseWindow(parse, ip, anchor, reps, out);
  storeLastLiterals(out, anchor, static_cast<std::size_t>(blockEnd - anchor));
}

}  // namespace

void parseOptimal(ParserState& state, const std::uint8_t* blockStart, const std::uint8_t* blockEnd,
                  RepeatOffsets& reps, SequenceStore& out) {
  SymbolPrices& prices = state.optimal.prices;
  if (!prices.valid) {
    seedPrices(prices, blockStart, static_cast<std::size_t>(blockEnd - blockStart));
    if (state.params.reparseFirstBlock && state.nextToIndex == 0) {
      // A first pass only to learn the block's statistics; the tree forgets it.
      RepeatOffsets trial = reps;
      parseBlock(state, blockStart, blockEnd, trial, out);
      learnPrices(prices, out);
      clearTree(state);
    }
  }
  parseBlock(state, blockStart, blockEnd, reps, out);
  learnPrices(prices, out);
}

}  // namespace drux::pack
