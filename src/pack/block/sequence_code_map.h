// Maps sequence fields to their codes: each value is a code (coded by the field's FSE
// table) plus extra bits, value = baseline(code) + extra bits.
#pragma once

#include <cstdint>

#include "entropy/sequence_codes.h"

namespace drux::pack {

// 31 - clz, written as an xor (the same for any count of 0 to 31), which the compiler
// takes for the bit-scan instruction alone instead of adding a move and a subtraction.
inline unsigned highestBit(std::uint32_t v) { return static_cast<unsigned>(__builtin_clz(v)) ^ 31u; }

// Literal lengths 0 to 15 are their own codes; from 64 on every code spans a power of two.
inline unsigned literalLengthCode(std::uint32_t litLength) {
  static constexpr std::uint8_t kSmallCodes[64] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 16, 17, 17, 18, 18,
      19, 19, 20, 20, 20, 20, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 22, 23, 23, 23, 23,
      23, 23, 23, 23, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24};
  constexpr unsigned kHighCodeDelta = 19;  // code of 2^k is k + 19 for k >= 6
  return litLength < 64 ? kSmallCodes[litLength] : highestBit(litLength) + kHighCodeDelta;
}

// Match lengths 3 to 34 map to codes 0 to 31; from 131 on every code spans a power of two.
inline unsigned matchLengthCode(std::uint32_t matchLength) {
  static constexpr std::uint8_t kSmallCodes[128] = {
      0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
      22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 32, 33, 33, 34, 34, 35, 35, 36, 36, 36, 36,
      37, 37, 37, 37, 38, 38, 38, 38, 38, 38, 38, 38, 39, 39, 39, 39, 39, 39, 39, 39, 40, 40,
      40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 41, 41, 41, 41, 41, 41, 41, 41,
      41, 41, 41, 41, 41, 41, 41, 41, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42,
      42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42};
  constexpr unsigned kHighCodeDelta = 36;  // code of 2^k + 3 is k + 36 for k >= 7
  const std::uint32_t base = matchLength - kMinMatch;
  return base < 128 ? kSmallCodes[base] : highestBit(base) + kHighCodeDelta;
}

// An offset value v has code floor(log2 v) and that many extra bits.
inline unsigned offsetCode(std::uint32_t offsetValue) { return highestBit(offsetValue); }

// Every code's baseline is a multiple of 2^(its extra bits), after the minimum match for
// match lengths, and an offset value's code is its highest bit: a value's extra bits are
// its low bits, taken with a mask instead of a subtraction of a looked-up baseline.
constexpr bool extraBitsAreLowBits() {
  for (unsigned c = 0; c <= kMaxLL; ++c)
    if (LL_base[c] % (1u << LL_bits[c]) != 0) return false;
  for (unsigned c = 0; c <= kMaxML; ++c)
    if ((ML_base[c] - kMinMatch) % (1u << ML_bits[c]) != 0) return false;
  return true;
}
static_assert(extraBitsAreLowBits());

[[gnu::always_inline]] inline std::uint64_t lowBits(std::uint64_t value, unsigned count) {
  return value & ((std::uint64_t{1} << count) - 1);
}

inline std::uint32_t literalLengthExtra(std::uint32_t litLength, unsigned code) {
  return static_cast<std::uint32_t>(lowBits(litLength, LL_bits[code]));
}
inline std::uint32_t matchLengthExtra(std::uint32_t matchLength, unsigned code) {
  return static_cast<std::uint32_t>(lowBits(matchLength - kMinMatch, ML_bits[code]));
}
inline std::uint32_t offsetExtra(std::uint32_t offsetValue, unsigned code) {
  return static_cast<std::uint32_t>(lowBits(offsetValue, code));
}

}  // namespace drux::pack
