// Byte-run comparisons shared by the match finders.
#pragma once

#include <cstdint>
#include <cstddef>

#include "common/little_endian.h"

namespace drux::pack {

// Words are read little-endian, so that hashes, and with them the matches found, are
// the same on every host, and the lowest set bit of a difference is its first byte.
inline std::uint32_t read32(const std::uint8_t* p) { return loadLE32(p); }
inline std::uint64_t read64(const std::uint8_t* p) { return loadLE64(p); }

// Length of the common run of `a` and `match` (match < a), stopping at `end`.
inline std::uint32_t forwardMatchLength(const std::uint8_t* a, const std::uint8_t* match, const std::uint8_t* end) {
  const std::uint8_t* const start = a;
  while (a + 8 <= end) {
    const std::uint64_t diff = read64(a) ^ read64(match);
    if (diff != 0) return static_cast<std::uint32_t>(a - start) + (static_cast<unsigned>(__builtin_ctzll(diff)) >> 3);
    a += 8;
    match += 8;
  }
  while (a < end && *a == *match) {
    ++a;
    ++match;
  }
  return static_cast<std::uint32_t>(a - start);
}

// How many bytes before `a` and `match` are equal, going no lower than `aLimit` and
// `matchLimit`.
inline std::uint32_t backwardMatchLength(const std::uint8_t* a, const std::uint8_t* match, const std::uint8_t* aLimit,
                                         const std::uint8_t* matchLimit) {
  std::uint32_t n = 0;
  while (a - n > aLimit && match - n > matchLimit && a[-1 - static_cast<std::ptrdiff_t>(n)] == match[-1 - static_cast<std::ptrdiff_t>(n)]) ++n;
  return n;
}

// Multiplicative hashes of the first 4, 5 or 8 bytes at p into `log` bits.
inline std::uint32_t hash4(const std::uint8_t* p, unsigned log) {
  return (read32(p) * 2654435761u) >> (32 - log);
}
// The full 64-bit products behind hash5 and hash8: their top bits are the hash, and
// the bits below are left for finders that keep a check value beside a position.
inline std::uint64_t mix5(const std::uint8_t* p) { return (read64(p) << 24) * 889523592379ull; }
inline std::uint64_t mix8(const std::uint8_t* p) { return read64(p) * 0xCF1BBCDCB7A56463ull; }
inline std::uint32_t hash5(const std::uint8_t* p, unsigned log) {
  return static_cast<std::uint32_t>(mix5(p) >> (64 - log));
}
inline std::uint32_t hash8(const std::uint8_t* p, unsigned log) {
  return static_cast<std::uint32_t>(mix8(p) >> (64 - log));
}

}  // namespace drux::pack
