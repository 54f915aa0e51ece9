// Test-side writers for the entropy decoders: a backward bit stream writer, an FSE
// encoder that inverts a decoding table, and a canonical Huffman encoder from weights.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "backward_stream_builder.h"
#include "entropy/fse.h"

namespace drux::test {

inline unsigned randomBelow(std::mt19937& rng, unsigned bound) { return static_cast<unsigned>(rng() % bound); }

// The cell of `symbol` whose next-state range holds `nextState`, and the bits that pick
// nextState from it.
struct FseStep {
  std::uint32_t cell;
  std::uint32_t bits;
  unsigned nbBits;
};

inline FseStep fseStepTo(const FseDecodeCell* cells, unsigned tableLog, std::uint8_t symbol, std::uint32_t nextState) {
  for (std::uint32_t u = 0; u < (1u << tableLog); ++u) {
    const FseDecodeCell& c = cells[u];
    if (c.symbol == symbol && nextState >= c.newState && nextState < c.newState + (1u << c.nbBits)) {
      return {u, nextState - c.newState, c.nbBits};
    }
  }
  return {~0u, 0, 0};  // symbol absent from the table
}

// Encodes `symbols` for one decoder state that reads tableLog bits to start and moves
// after every symbol, the last included. The decoder ends in state `finalState`.
inline std::vector<std::uint8_t> fseEncodeOneState(const FseDecodeCell* cells, unsigned tableLog,
                                                   const std::vector<std::uint8_t>& symbols,
                                                   std::uint32_t finalState = 0) {
  std::vector<FseStep> steps(symbols.size());
  std::uint32_t state = finalState;
  for (std::size_t k = symbols.size(); k-- > 0;) {
    steps[k] = fseStepTo(cells, tableLog, symbols[k], state);
    state = steps[k].cell;
  }
  BackwardStreamBuilder builder;
  builder.add(state, tableLog);
  for (const FseStep& s : steps) builder.add(s.bits, s.nbBits);
  return builder.finish();
}

// Encodes `weights` (at least 2) for the Huffman-weight decoder: two states share the
// table and take turns, state 1 first; every emitted symbol but the last two is followed
// by a move whose bits are written; the move after the second to last reads past the
// stream's start, and the last symbol is the other state's.
inline std::vector<std::uint8_t> fseEncodeTwoStates(const FseDecodeCell* cells, unsigned tableLog,
                                                    const std::vector<std::uint8_t>& weights) {
  const std::size_t n = weights.size();
  std::vector<FseStep> steps(n);  // steps[k]: cell that emits weight k, bits of the move after it
  std::vector<std::uint32_t> nextCell(2, 0);
  for (std::size_t k = n; k-- > 0;) {
    const unsigned owner = static_cast<unsigned>(k % 2);
    if (k >= n - 2) {
      // No written move follows; the second to last needs a move that reads at least one bit.
      for (std::uint32_t u = 0; u < (1u << tableLog); ++u) {
        if (cells[u].symbol == weights[k] && (k == n - 1 || cells[u].nbBits > 0)) {
          steps[k] = {u, 0, 0};
          break;
        }
      }
    } else {
      steps[k] = fseStepTo(cells, tableLog, weights[k], nextCell[owner]);
    }
    nextCell[owner] = steps[k].cell;
  }
  BackwardStreamBuilder builder;
  builder.add(steps[0].cell, tableLog);
  builder.add(steps[1].cell, tableLog);
  for (std::size_t k = 0; k + 2 < n; ++k) builder.add(steps[k].bits, steps[k].nbBits);
  return builder.finish();
}

// A table description small enough for its first refill to read it whole, so that its
// payload is plainly the mixed-radix number of the digits: maxSV - 1 (radix 52),
// tableLog - 5 (radix 8), the top digit (radix 2^tableLog), then `rest` for the later
// digits, least significant first.
inline std::vector<std::uint8_t> smallDescription(bool lowProbability, unsigned maxSV, unsigned tableLog,
                                                  unsigned topDigit, std::uint64_t rest) {
  std::uint64_t x = rest;
  x = x * (1u << tableLog) + topDigit;
  x = x * 8 + (tableLog - 5);
  x = x * 52 + (maxSV - 1);
  std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(lowProbability ? 0x80 : 0)};
  for (; x != 0; x >>= 8) {
    bytes.push_back(static_cast<std::uint8_t>(x));
    ++bytes[0];
  }
  return bytes;
}

// Canonical Huffman code of every symbol of nonzero weight, for table log `tableLog`:
// (code, bit count).
inline std::vector<std::pair<std::uint32_t, unsigned>> huffmanCodes(const std::vector<std::uint8_t>& weights,
                                                                    unsigned tableLog) {
  std::vector<std::pair<std::uint32_t, unsigned>> codes(weights.size(), {0, 0});
  std::uint32_t nextCell = 0;
  for (unsigned w = 1; w <= tableLog; ++w) {
    for (std::size_t s = 0; s < weights.size(); ++s) {
      if (weights[s] != w) continue;
      codes[s] = {nextCell >> (w - 1), tableLog + 1 - w};
      nextCell += 1u << (w - 1);
    }
  }
  return codes;
}

inline std::vector<std::uint8_t> huffmanEncode(const std::vector<std::pair<std::uint32_t, unsigned>>& codes,
                                               const std::uint8_t* symbols, std::size_t count) {
  BackwardStreamBuilder builder;
  for (std::size_t i = 0; i < count; ++i) builder.add(codes[symbols[i]].first, codes[symbols[i]].second);
  return builder.finish();
}

// A random complete prefix code over `nbSymbols` symbols (at least 2) no deeper than
// maxBits, as weights: leaves are split at random until there are enough of them.
inline std::vector<std::uint8_t> randomHuffmanWeights(std::mt19937& rng, unsigned nbSymbols, unsigned maxBits) {
  std::vector<unsigned> depths = {0};
  while (depths.size() < nbSymbols) {
    std::size_t i = randomBelow(rng, static_cast<unsigned>(depths.size()));
    for (unsigned tries = 0; depths[i] >= maxBits && tries < 64; ++tries) i = randomBelow(rng, static_cast<unsigned>(depths.size()));
    if (depths[i] >= maxBits) break;
    const unsigned d = depths[i] + 1;
    depths[i] = d;
    depths.push_back(d);
  }
  unsigned deepest = 0;
  for (unsigned d : depths) deepest = d > deepest ? d : deepest;
  std::shuffle(depths.begin(), depths.end(), rng);
  std::vector<std::uint8_t> weights(depths.size());
  for (std::size_t s = 0; s < depths.size(); ++s) weights[s] = static_cast<std::uint8_t>(deepest + 1 - depths[s]);
  return weights;
}

}  // namespace drux::test
