// Backward bit-stream writer: values are appended at the low end of a little-endian
// bit container, value after value; closing appends the end-marker bit 1 and pads the
// last byte with zeros. A reader starting from the last byte meets the values in the
// reverse order of their writing, each one as it went in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/little_endian.h"

namespace drux::pack {

// Bits that may be added between two flushes: a flush leaves at most 7 bits behind,
// and 7 + 56 leave the container's top bit free, so that a flush never shifts by 64.
inline constexpr unsigned kBitWriterMaxAddBits = 56;
inline constexpr std::size_t kBitWriterWordBytes = sizeof(std::uint64_t);

struct BitCStream {
  std::uint64_t container;  // pending bits, the oldest at bit 0
  unsigned bitPos;          // count of pending bits
  std::uint8_t* start;
  std::uint8_t* ptr;  // where the next byte goes
  std::uint8_t* end;  // one past the last byte of the destination
  bool overflow;      // a byte did not fit; closing reports 0
};

inline void BIT_initCStream(BitCStream* bitC, void* dst, std::size_t dstCapacity) {
  bitC->container = 0;
  bitC->bitPos = 0;
  bitC->start = static_cast<std::uint8_t*>(dst);
  bitC->ptr = bitC->start;
  bitC->end = bitC->start + dstCapacity;
  bitC->overflow = false;
}

// Adds the low nbBits (0 to kBitWriterMaxAddBits) of value; higher bits of value are
// ignored.
inline void BIT_addBits(BitCStream* bitC, std::uint64_t value, unsigned nbBits) {
  const std::uint64_t mask = (std::uint64_t{1} << nbBits) - 1;
  bitC->container |= (value & mask) << bitC->bitPos;
  bitC->bitPos += nbBits;
}

// As BIT_addBits, for a value known to fit in nbBits.
inline void BIT_addBitsFast(BitCStream* bitC, std::uint64_t value, unsigned nbBits) {
  bitC->container |= value << bitC->bitPos;
  bitC->bitPos += nbBits;
}

// Moves the whole bytes of the container to the destination. While a full word fits,
// the word is stored at once; near the end the bytes go one by one, and a byte that
// does not fit marks the stream as overflowed.
inline void BIT_flushBits(BitCStream* bitC) {
  const unsigned nbBytes = bitC->bitPos >> 3;
  if (static_cast<std::size_t>(bitC->end - bitC->ptr) >= kBitWriterWordBytes) {
    storeLE64(bitC->ptr, bitC->container);
    bitC->ptr += nbBytes;
  } else {
    for (unsigned i = 0; i < nbBytes; ++i) {
      if (bitC->ptr == bitC->end) {
        bitC->overflow = true;
        break;
      }
      *bitC->ptr++ = static_cast<std::uint8_t>(bitC->container >> (8 * i));
    }
  }
  bitC->bitPos &= 7;
  bitC->container >>= 8 * nbBytes;
}

// As BIT_flushBits, for a caller that sized the destination so that a whole word always
// fits: no bounds test.
inline void BIT_flushBitsFast(BitCStream* bitC) {
  const unsigned nbBytes = bitC->bitPos >> 3;
  storeLE64(bitC->ptr, bitC->container);
  bitC->ptr += nbBytes;
  bitC->bitPos &= 7;
  bitC->container >>= 8 * nbBytes;
}

// Appends the end marker, pads to a whole byte and flushes. Returns the stream's size
// in bytes, or 0 when the destination was too small.
inline std::size_t BIT_closeCStream(BitCStream* bitC) {
  BIT_addBitsFast(bitC, 1, 1);
  BIT_flushBits(bitC);
  if (bitC->bitPos > 0) {
    if (bitC->ptr == bitC->end) {
      bitC->overflow = true;
    } else {
      *bitC->ptr++ = static_cast<std::uint8_t>(bitC->container);
    }
  }
  if (bitC->overflow) return 0;
  return static_cast<std::size_t>(bitC->ptr - bitC->start);
}

}  // namespace drux::pack
