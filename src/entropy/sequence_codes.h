// Sequence code tables: each literal length, match length and offset is a code plus
// extra bits, value = baseline(code) + extra bits; and the predefined distributions.
#pragma once

#include <array>
#include <cstdint>

namespace drux {

inline constexpr unsigned kMaxLL = 35;  // largest literal-length code
inline constexpr unsigned kMaxML = 52;  // largest match-length code
inline constexpr unsigned kMaxOff = 31; // largest offset code
inline constexpr unsigned kLLFSELog = 9;
inline constexpr unsigned kMLFSELog = 9;
inline constexpr unsigned kOffFSELog = 8;
inline constexpr unsigned kMinMatch = 3;

inline constexpr std::array<std::uint32_t, kMaxLL + 1> LL_base = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,   9,   10,  11,  12,   13,   14,   15,   16,    18,
    20, 22, 24, 28, 32, 40, 48, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};

inline constexpr std::array<std::uint8_t, kMaxLL + 1> LL_bits = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
    1, 1, 2, 2, 3, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

inline constexpr std::array<std::uint32_t, kMaxML + 1> ML_base = {
    3,  4,  5,  6,  7,  8,  9,  10, 11, 12,  13,  14,  15,  16,   17,   18,   19,   20,
    21, 22, 23, 24, 25, 26, 27, 28, 29, 30,  31,  32,  33,  34,   35,   37,   39,   41,
    43, 47, 51, 59, 67, 83, 99, 131, 259, 515, 1027, 2051, 4099, 8195, 16387, 32771, 65539};

inline constexpr std::array<std::uint8_t, kMaxML + 1> ML_bits = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
    2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Codes 0 and 1 name repeat offsets (baseline plus extra bit plus "literal length is 0"
// gives 1 to 3); from code 2 on the baseline folds in the minus 3, so that baseline plus
// extra bits is the offset itself.
inline constexpr std::array<std::uint32_t, kMaxOff + 1> OF_base = [] {
  std::array<std::uint32_t, kMaxOff + 1> base{};
  base[0] = 0;
  base[1] = 1;
  for (unsigned code = 2; code <= kMaxOff; ++code) base[code] = (1u << code) - 3;
  return base;
}();

inline constexpr std::array<std::uint8_t, kMaxOff + 1> OF_bits = [] {
  std::array<std::uint8_t, kMaxOff + 1> bits{};
  for (unsigned code = 0; code <= kMaxOff; ++code) bits[code] = static_cast<std::uint8_t>(code);
  return bits;
}();

inline constexpr unsigned LL_defaultNormLog = 6;
inline constexpr std::array<std::int16_t, 36> LL_defaultNorm = {
    4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};

inline constexpr unsigned ML_defaultNormLog = 6;
inline constexpr std::array<std::int16_t, 53> ML_defaultNorm = {
    1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};

inline constexpr unsigned OF_defaultNormLog = 5;
inline constexpr std::array<std::int16_t, 29> OF_defaultNorm = {
    1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};

inline constexpr std::array<std::uint32_t, 3> repStartValue = {1, 4, 8};

}  // namespace drux
