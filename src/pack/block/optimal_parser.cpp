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

// Prices of whole fields, extra bits included. Lengths up to the window's span come from
// tables filled once per block: the dynamic program asks for them at every cell.
struct Prices {
  const SymbolPrices& p;
  const std::uint32_t* litLengthTable;    // kWindowCells + 1 entries
  const std::uint32_t* matchLengthTable;  // kWindowCells + 1 entries; no match is longer

  std::uint32_t literal(std::uint8_t byte) const { return p.literal[byte]; }

  std::uint32_t litLength(std::uint32_t length) const {
    return length <= kWindowCells ? litLengthTable[length] : litLengthOf(p, length);
  }

  std::uint32_t offset(std::uint32_t offsetValue) const {
    const unsigned code = offsetCode(offsetValue);
    return p.offsetCode[code] + code * kOneBitPrice;
  }

  static std::uint32_t litLengthOf(const SymbolPrices& p, std::uint32_t length) {
    const unsigned code = literalLengthCode(length);
    return p.litLengthCode[code] + LL_bits[code] * kOneBitPrice;
  }

  static std::uint32_t matchLengthOf(const SymbolPrices& p, std::uint32_t length) {
    const unsigned code = matchLengthCode(length);
    return p.matchLengthCode[code] + ML_bits[code] * kOneBitPrice;
  }
};

void fillLengthPrices(OptimalWorkspace& ws) {
  ws.litLengthPrices.resize(kWindowCells + 1);
  ws.matchLengthPrices.resize(kWindowCells + 1);
  for (std::uint32_t length = 0; length <= kWindowCells; ++length) {
    ws.litLengthPrices[length] = Prices::litLengthOf(ws.prices, length);
    ws.matchLengthPrices[length] = length >= kMinMatch ? Prices::matchLengthOf(ws.prices, length) : 0;
  }
}

// How a pass over a block finds the tree's matches.
enum class TreeUse : std::uint8_t {
  walk,    // walk the trees, filing each position
  record,  // walk them and keep what each position listed
  replay,  // read what the recording pass kept; the trees are left alone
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
  const std::uint8_t* const blockStart;
  const TreeUse treeUse;
  const bool gapSteps;  // offer match, literals, repeat code 1 as one step (gapStep)

  // Lists the repeat-code matches, then the tree's, at `ip` for a path with history
  // `reps` and `litLength` pending literals. Returns how many; the tree's come last,
  // from `treeFrom` on, with lengths increasing.
  unsigned findMatches(const std::uint8_t* ip, const RepeatOffsets& reps, std::uint32_t litLength,
                       unsigned& treeFrom) {
    const auto position = static_cast<std::uint32_t>(ip - base);
    const auto maxLength = static_cast<std::uint32_t>(blockEnd - ip);
    unsigned count = 0;
    // The distances of repeat codes 1 to 3 (see distanceFor): after no literals the
    // codes shift by one.
    const std::uint32_t distances[kRepeatOffsetValues] = {litLength > 0 ? reps[0] : reps[1],
                                                          litLength > 0 ? reps[1] : reps[2],
                                                          litLength > 0 ? reps[2] : reps[0] - 1};
    // Matches start at least 8 bytes before the frame's end, so 4 bytes can be read.
    const std::uint32_t head = read32(ip) & 0xFFFFFFu;
    for (const std::uint32_t distance : distances) {
      if (distance == 0 || distance > position) continue;
      const std::uint8_t* const match = ip - distance;
      if ((read32(match) & 0xFFFFFFu) != head) continue;
      const std::uint32_t length = forwardMatchLength(ip, match, blockEnd);
      if (length >= kMinRepeatLength) found[count++] = FoundMatch{length, distance};
    }
    treeFrom = count;
    OptimalWorkspace& ws = state.optimal;
    const auto inBlock = static_cast<std::size_t>(ip - blockStart);
    if (treeUse == TreeUse::replay) {
      const std::uint32_t listed = ws.listedCount[inBlock];
      if (listed == 0) return count;
      const FoundMatch* const kept = ws.listedMatches.data() + ws.listedFrom[inBlock];
      std::copy(kept, kept + listed, found + count);
      return count + listed;
    }
    if (position >= state.nextToIndex) {
      fillTree(state, finder, position);
      const unsigned listed = insertAndFind(state, finder, position, maxLength, found + count);
      if (treeUse == TreeUse::record) {
        ws.listedFrom[inBlock] = static_cast<std::uint32_t>(ws.listedMatches.size());
        ws.listedCount[inBlock] = listed;
        ws.listedMatches.insert(ws.listedMatches.end(), found + count, found + count + listed);
      }
      count += listed;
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
    if (cell.firstLength != 0) {
      at -= cell.gap + cell.firstLength;
      ws.path.push_back(ChosenMatch{at, cell.firstLength, cell.distance, cell.firstOffsetValue});
    }
  }
  for (std::size_t i = ws.path.size(); i-- > 0;) {
    const ChosenMatch& m = ws.path[i];
    const std::uint8_t* const start = windowStart + m.start;
    storeSequence(out, reps, anchor, static_cast<std::uint32_t>(start - anchor), m.distance, m.length);
    if (m.offsetValue != 0 && out.sequences.back().offsetValue != m.offsetValue) ++ws.mispricedOffsets;
    anchor = start + m.length;
  }
}

// After a match's longest length comes a byte that differs from its source. Where the
// same distance goes on a byte or a few later (a field changed in a record, a register
// in an instruction), the path "match, those literals, repeat code 1" often costs least,
// yet the cell after the match may be reached more cheaply another way with another
// history, and the repeat code would then never be priced. So that path is offered as
// one step to the cell where the repeat ends. `end` is the window position after the
// match, `endPrice` the price at it, `reps` the history after it.
void offerGapStep(Parse& parse, const std::uint8_t* windowStart, std::uint32_t end,
                  std::uint32_t endPrice, const FoundMatch m, std::uint32_t offsetValue, const RepeatOffsets& reps,
                  std::uint32_t& lastPos) {
  const std::uint8_t* const p = windowStart + end;
  if (p + 1 + sizeof(std::uint64_t) > parse.matchLimit) return;
  // A zero byte in x for each of the 8 bytes after p[0] that equals its source's; a gap of
  // g literals needs the three bytes from p[g] on (a repeat's shortest length) equal.
  const std::uint64_t x = read64(p + 1) ^ read64(p + 1 - m.distance);
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t nonZero = ((x & kLow7) + kLow7) | x;  // top bit of each byte: byte != 0
  const std::uint64_t zero = ~nonZero & ~kLow7;
  const std::uint64_t threeZero = zero & (zero >> 8) & (zero >> 16) & 0x808080808080ull;  // gaps 1 to kMaxGap
  if (threeZero == 0) return;
  const auto gap = static_cast<std::uint32_t>(__builtin_ctzll(threeZero) >> 3) + 1;
  const std::uint32_t start = end + gap;
  if (start + kMinRepeatLength > kWindowCells) return;
  const std::uint8_t* const next = p + gap;
  const std::uint32_t length =
      std::min(forwardMatchLength(next, next - m.distance, parse.blockEnd), kWindowCells - start);
  std::uint32_t price = endPrice - parse.prices.litLength(0) + parse.prices.litLength(gap) +
                        parse.prices.offset(1) + parse.prices.litLength(0) + parse.prices.matchLengthTable[length];
  for (std::uint32_t i = 0; i < gap; ++i) price += parse.prices.literal(p[i]);
  while (lastPos < start + length) parse.cells[++lastPos].price = kUnreached;
  OptimalCell& cell = parse.cells[start + length];
  if (price >= cell.price) return;
  RepeatOffsets after = reps;
  updateRepeatOffsets(after, 1, gap);  // the most recent distance again: nothing moves
  cell = OptimalCell{price, length, m.distance, 1, 0, after, offsetValue, static_cast<std::uint16_t>(m.length),
                     static_cast<std::uint16_t>(gap)};
}

// Offers every length of the listed matches at cells[from] to the cells they reach,
// growing `lastPos` (the farthest cell reached) as they go past it.
void offerMatches(Parse& parse, const std::uint8_t* windowStart, std::uint32_t from, unsigned count,
                  unsigned treeFrom, std::uint32_t& lastPos) {
  OptimalCell* const cells = parse.cells;
  const OptimalCell origin = cells[from];
  // The pending literals end here; the match's end starts a new run of none.
  const std::uint32_t basePrice = origin.price + parse.prices.litLength(0);
  // A tree match is offered only beyond the longest repeat code: at the lengths both
  // reach, a repeat code's few bits all but always beat a distance's many.
  std::uint32_t treeListed = parse.finder.minLength - 1;
  for (unsigned i = 0; i < treeFrom; ++i) treeListed = std::max(treeListed, parse.found[i].length);
  for (unsigned i = 0; i < count; ++i) {
    const FoundMatch m = parse.found[i];
    // Repeat codes try every length; the tree's matches only the lengths that the
    // shorter (and nearer) ones before them do not reach.
    std::uint32_t shortest = kMinRepeatLength;
    if (i >= treeFrom) {
      if (m.length <= treeListed) continue;
      shortest = treeListed + 1;
      treeListed = m.length;
    }
    const std::uint32_t offsetValue = offsetValueFor(origin.reps, m.distance, origin.litLength);
    const std::uint32_t offsetPrice = basePrice + parse.prices.offset(offsetValue);
    // Every offered length ends inside the window: a longer match ends the window instead.
    while (lastPos < from + m.length) cells[++lastPos].price = kUnreached;
    const std::uint32_t* const matchLengthPrices = parse.prices.matchLengthTable;
    for (std::uint32_t length = shortest; length <= m.length; ++length) {
      const std::uint32_t price = offsetPrice + matchLengthPrices[length];
      OptimalCell& cell = cells[from + length];
      if (price >= cell.price) continue;
      cell.price = price;
      cell.matchLength = length;
      cell.distance = m.distance;
      cell.offsetValue = offsetValue;
      cell.litLength = 0;
      cell.reps = origin.reps;
      updateRepeatOffsets(cell.reps, offsetValue, origin.litLength);
      cell.firstLength = 0;
    }
    if (parse.gapSteps) {
      RepeatOffsets after = origin.reps;
      updateRepeatOffsets(after, offsetValue, origin.litLength);
      offerGapStep(parse, windowStart, from + m.length, offsetPrice + matchLengthPrices[m.length], m,
                   offsetValue, after, lastPos);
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

  cells[0] = OptimalCell{parse.prices.litLength(startLitLength), 0, 0, 0, startLitLength, reps, 0, 0, 0};
  std::uint32_t lastPos = 0;
  offerMatches(parse, ip, 0, count, treeFrom, lastPos);
  if (lastPos == 0) return 1;
  FoundMatch finalMatch{0, 0};
  std::uint32_t cur = 1;
  for (;; ++cur) {
    const OptimalCell& before = cells[cur - 1];
    const std::uint32_t literalPrice = before.price + parse.prices.literal(ip[cur - 1]) +
                                       parse.prices.litLength(before.litLength + 1) -
                                       parse.prices.litLength(before.litLength);
    if (literalPrice < cells[cur].price) {
      cells[cur] = OptimalCell{literalPrice, 0, 0, 0, before.litLength + 1, before.reps, 0, 0, 0};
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
    offerMatches(parse, ip, cur, count, treeFrom, lastPos);
  }
  storePath(parse.state.optimal, cur, finalMatch, ip, anchor, reps, out);
  return cur + finalMatch.length;
}

void parseBlock(ParserState& state, const std::uint8_t* blockStart, const std::uint8_t* blockEnd,
                RepeatOffsets& reps, SequenceStore& out, TreeUse treeUse, bool gapSteps) {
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
  fillLengthPrices(ws);
  const Prices prices{ws.prices, ws.litLengthPrices.data(), ws.matchLengthPrices.data()};
  Parse parse{state,           finder,          prices, state.frameStart, blockEnd, matchLimit,
              targetLength, ws.cells.data(), ws.found.data(), blockStart, treeUse, gapSteps};
  if (treeUse == TreeUse::record) {
    const auto size = static_cast<std::size_t>(blockEnd - blockStart);
    ws.listedFrom.resize(size);
    ws.listedCount.assign(size, 0);
    ws.listedMatches.clear();
    // Room for the most a block can list, so the store never grows by copying: pages
    // never written cost no memory.
    ws.listedMatches.reserve(size * maxFoundMatches(finder));
  }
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
      parseBlock(state, blockStart, blockEnd, trial, out, TreeUse::walk, false);
      learnPrices(prices, out);
      clearTree(state);
    }
  }
  const unsigned extraPasses = state.params.extraPasses;
  if (extraPasses > 0 && prices.learnt) {
    // Each pass is priced by what the pass before chose in this very block; the prices
    // carried on to the next block are learnt from the last pass alone.
    const SymbolPrices before = prices;
    for (unsigned pass = 0; pass < extraPasses; ++pass) {
      RepeatOffsets trial = reps;
      parseBlock(state, blockStart, blockEnd, trial, out, pass == 0 ? TreeUse::record : TreeUse::replay, false);
      prices = before;
      learnPrices(prices, out);
    }
    parseBlock(state, blockStart, blockEnd, reps, out, TreeUse::replay, state.params.gapSteps);
    prices = before;
    learnPrices(prices, out);
    return;
  }
  parseBlock(state, blockStart, blockEnd, reps, out, TreeUse::walk, state.params.gapSteps);
  learnPrices(prices, out);
}

}  // namespace drux::pack
