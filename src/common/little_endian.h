// Loads and stores of little-endian integers at any address.
//
// Every multi-byte integer of the format is little-endian, and the match finders hash and
// compare words loaded here, so decoding and packing give the same bytes on every host.
// On a little-endian host each function is a single unaligned load or store; a
// big-endian host adds one byte swap.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace drux {

template <std::unsigned_integral T>
[[gnu::always_inline]] constexpr T littleEndianSwap(T value) {
  if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) {
    return value;
  } else if constexpr (sizeof(T) == 2) {
    return __builtin_bswap16(value);
  } else if constexpr (sizeof(T) == 4) {
    return __builtin_bswap32(value);
  } else {
    static_assert(sizeof(T) == 8);
    return __builtin_bswap64(value);
  }
}
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "mixed-endian hosts are not supported");

template <std::unsigned_integral T>
[[gnu::always_inline]] inline T loadLE(const void* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return littleEndianSwap(value);
}

template <std::unsigned_integral T>
[[gnu::always_inline]] inline void storeLE(void* p, T value) {
  value = littleEndianSwap(value);
  std::memcpy(p, &value, sizeof value);
}

[[gnu::always_inline]] inline std::uint16_t loadLE16(const void* p) { return loadLE<std::uint16_t>(p); }
[[gnu::always_inline]] inline std::uint32_t loadLE32(const void* p) { return loadLE<std::uint32_t>(p); }
[[gnu::always_inline]] inline std::uint64_t loadLE64(const void* p) { return loadLE<std::uint64_t>(p); }
// Three bytes: a two-byte load and the third byte, never touching a fourth.
[[gnu::always_inline]] inline std::uint32_t loadLE24(const void* p) {
  return loadLE16(p) | std::uint32_t{static_cast<const std::uint8_t*>(p)[2]} << 16;
}

// A field of 0 to 8 bytes whose width is known only at run time; reads no further.
inline std::uint64_t loadLEBytes(const void* p, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{static_cast<const std::uint8_t*>(p)[i]} << (8 * i);
  return value;
}

[[gnu::always_inline]] inline void storeLE16(void* p, std::uint16_t value) { storeLE(p, value); }
[[gnu::always_inline]] inline void storeLE32(void* p, std::uint32_t value) { storeLE(p, value); }
[[gnu::always_inline]] inline void storeLE64(void* p, std::uint64_t value) { storeLE(p, value); }
[[gnu::always_inline]] inline void storeLE24(void* p, std::uint32_t value) {
  storeLE16(p, static_cast<std::uint16_t>(value));
  static_cast<std::uint8_t*>(p)[2] = static_cast<std::uint8_t>(value >> 16);
}

}  // namespace drux
