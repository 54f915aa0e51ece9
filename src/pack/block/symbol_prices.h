// What each symbol of a block is expected to cost, in 1/256 bit, for the optimal parser:
// literal bytes as the Huffman coder would spend on them, and the literal-length,
// match-length and offset codes as their FSE tables would, extra bits apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "entropy/sequence_codes.h"
#include "pack/block/sequence_store.h"

namespace drux::pack {

inline constexpr unsigned kPriceFractionBits = 8;
inline constexpr std::uint32_t kOneBitPrice = 1u << kPriceFractionBits;

struct SymbolPrices {
  bool valid = false;   // false until a first block of the frame has been priced
  bool learnt = false;  // the prices come from parsed blocks, not from a first guess
  std::array<std::uint32_t, 256> literal{};
  std::array<std::uint32_t, kMaxLL + 1> litLengthCode{};
  std::array<std::uint32_t, kMaxML + 1> matchLengthCode{};
  std::array<std::uint32_t, kMaxOff + 1> offsetCode{};
  // What the prices were learnt from: counts of the blocks so far, older ones fading.
  std::array<float, 256> literalCounts{};
  std::array<float, kMaxLL + 1> litLengthCounts{};
  std::array<float, kMaxML + 1> matchLengthCounts{};
  std::array<float, kMaxOff + 1> offsetCounts{};
};

// First guess for a block with nothing parsed before it: literals priced by the byte
// frequencies of the whole block, codes by the format's predefined distributions.
void seedPrices(SymbolPrices& prices, const std::uint8_t* block, std::size_t size);

// Prices learnt from a parsed block, for the next block (or a second pass over this one).
void learnPrices(SymbolPrices& prices, const SequenceStore& store);

}  // namespace drux::pack
