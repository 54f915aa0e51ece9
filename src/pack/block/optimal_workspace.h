// What the optimal parser keeps between the blocks of a frame: the prices it learnt
// from the last block, and buffers reused by every block so that parsing allocates
// only once per frame size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/block/sequence_store.h"
#include "pack/block/symbol_prices.h"

namespace drux::pack {

// A match found at one position: lengths grow along a list, distances with them.
struct FoundMatch {
  std::uint32_t length;
  std::uint32_t distance;
};

// The cheapest known way to reach one position of the parser's window: `price` covers
// every byte before it, including the literal-length code of the literals pending at it.
// A cell reached by a match has matchLength > 0; one reached by a literal has 0.
struct OptimalCell {
  std::uint32_t price;
  std::uint32_t matchLength;
  std::uint32_t distance;
  std::uint32_t offsetValue;  // as priced, with the history of the path into the match
  std::uint32_t litLength;    // literals between the last match and this position
  RepeatOffsets reps;       // the decoder's history at this position along that path
  // A cell reached by a match may take the match and literals before it as one step: a
  // first match, `gap` literals, then this match as repeat code 1 (the same distance).
  // The first match then starts at position - matchLength - gap - firstLength.
  std::uint32_t firstOffsetValue;  // as priced
  std::uint16_t firstLength;       // 0: no first match
  std::uint16_t gap;
};

// A match of the chosen path, its start counted from the parser window's start.
struct ChosenMatch {
  std::uint32_t start;
  std::uint32_t length;
  std::uint32_t distance;
  std::uint32_t offsetValue;  // as priced; 0 for a match taken unpriced
};

struct OptimalWorkspace {
  SymbolPrices prices;
  std::vector<OptimalCell> cells;
  std::vector<FoundMatch> found;  // the matches listed at one position
  std::vector<ChosenMatch> path;  // the chosen matches, last first
  std::vector<std::uint32_t> litLengthPrices;    // by length, for the block being parsed
  std::vector<std::uint32_t> matchLengthPrices;
  // The tree's matches at each position of the block being parsed, kept by a first pass
  // so that a second one can parse the block again without walking the trees.
  std::vector<std::uint32_t> listedFrom;  // per position: first entry in listedMatches
  std::vector<std::uint32_t> listedCount;  // per position: entries (0: none or not listed)
  std::vector<FoundMatch> listedMatches;
  // Matches stored with another offset value than the one they were priced with: the
  // history tracked along the path went wrong. Always 0 unless the parser has a fault.
  std::size_t mispricedOffsets = 0;
};

}  // namespace drux::pack
