// Backward bit stream reader: the stream is read from its last byte towards its first.
// The highest set bit of the last byte is an end marker; the bits below it, then the
// bytes before it, are the data, consumed from the most significant end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/little_endian.h"
#include "segment_stream/decode_result.h"

namespace drux {

inline constexpr unsigned kBitContainerBits = 64;
// A reload reads one whole container word; the stream's first bytes are read that way too.
inline constexpr std::size_t kBitContainerBytes = sizeof(std::uint64_t);

enum class BitStatus : unsigned {
  unfinished = 0,   // more bytes remain to be loaded
  endOfBuffer = 1,  // the container now holds the stream's first byte; bits may remain
  completed = 2,    // every bit has been consumed exactly
  overflow = 3,     // more bits were read than the stream holds
};

struct BitDStream {
  std::uint64_t container;
  unsigned bitsConsumed;        // bits of the container already read, from its top
  const std::uint8_t* ptr;      // where the container was loaded from
  const std::uint8_t* start;    // first byte of the stream
  const std::uint8_t* limitPtr; // start + kBitContainerBytes: below it, reloads go byte by byte
};

inline unsigned highestBit32(std::uint32_t v) { return 31u - static_cast<unsigned>(__builtin_clz(v)); }

// Sets up a stream over [src, src + srcSize). Returns srcSize, or srcSizeWrong for an
// empty range; a last byte of 0 has no marker and fails with corruptionDetected for
// ranges under 8 bytes and with the generic error otherwise.
inline DecodeResult BIT_initDStream(BitDStream* bitD, const void* src, std::size_t srcSize) {
  if (srcSize < 1) {
    std::memset(bitD, 0, sizeof *bitD);
    return makeError(ErrorCode::srcSizeWrong);
  }
  const auto* bytes = static_cast<const std::uint8_t*>(src);
  bitD->start = bytes;
  bitD->limitPtr = bytes + kBitContainerBytes;
  const std::uint8_t lastByte = bytes[srcSize - 1];
  if (srcSize >= kBitContainerBytes) {
    bitD->ptr = bytes + srcSize - kBitContainerBytes;
    bitD->container = loadLE64(bitD->ptr);
    if (lastByte == 0) return makeError(ErrorCode::generic);
    bitD->bitsConsumed = 8 - highestBit32(lastByte);
    return srcSize;
  }
  bitD->ptr = bytes;
  std::uint64_t container = 0;
  for (std::size_t i = 0; i < srcSize; ++i) container |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  bitD->container = container;
  if (lastByte == 0) return makeError(ErrorCode::corruptionDetected);
  bitD->bitsConsumed = 8 - highestBit32(lastByte);
  bitD->bitsConsumed += static_cast<unsigned>(kBitContainerBytes - srcSize) * 8;
  return srcSize;
}

// Next nbBits (0 to 57) without consuming them. After an overflow the value is
// meaningless but well defined; callers detect the overflow on reload.
inline std::uint64_t BIT_lookBits(const BitDStream* bitD, unsigned nbBits) {
  return ((bitD->container << (bitD->bitsConsumed & 63)) >> 1) >> ((63 - nbBits) & 63);
}

// As BIT_lookBits, for nbBits of at least 1.
inline std::uint64_t BIT_lookBitsFast(const BitDStream* bitD, unsigned nbBits) {
  return (bitD->container << (bitD->bitsConsumed & 63)) >> ((kBitContainerBits - nbBits) & 63);
}

inline void BIT_skipBits(BitDStream* bitD, unsigned nbBits) { bitD->bitsConsumed += nbBits; }

inline std::uint64_t BIT_readBits(BitDStream* bitD, unsigned nbBits) {
  const std::uint64_t value = BIT_lookBits(bitD, nbBits);
  BIT_skipBits(bitD, nbBits);
  return value;
}

inline std::uint64_t BIT_readBitsFast(BitDStream* bitD, unsigned nbBits) {
  const std::uint64_t value = BIT_lookBitsFast(bitD, nbBits);
  BIT_skipBits(bitD, nbBits);
  return value;
}

// Refills the container so that at least 57 bits are readable, unless the stream's
// start has been reached.
inline BitStatus BIT_reloadDStream(BitDStream* bitD) {
  if (bitD->bitsConsumed > kBitContainerBits) return BitStatus::overflow;
  if (bitD->ptr >= bitD->limitPtr) {
    bitD->ptr -= bitD->bitsConsumed >> 3;
    bitD->bitsConsumed &= 7;
    bitD->container = loadLE64(bitD->ptr);
    return BitStatus::unfinished;
  }
  if (bitD->ptr == bitD->start) {
    return bitD->bitsConsumed < kBitContainerBits ? BitStatus::endOfBuffer : BitStatus::completed;
  }
  // Near the start: step back only as far as the first byte.
  std::size_t nbBytes = bitD->bitsConsumed >> 3;
  BitStatus status = BitStatus::unfinished;
  if (bitD->ptr - nbBytes < bitD->start) {
    nbBytes = static_cast<std::size_t>(bitD->ptr - bitD->start);
    status = BitStatus::endOfBuffer;
  }
  bitD->ptr -= nbBytes;
  bitD->bitsConsumed -= static_cast<unsigned>(nbBytes * 8);
  bitD->container = loadLE64(bitD->ptr);
  return status;
}

// True when exactly every data bit has been read, down to the stream's first byte.
inline bool BIT_endOfDStream(const BitDStream* bitD) {
  return bitD->ptr == bitD->start && bitD->bitsConsumed == kBitContainerBits;
}

}  // namespace drux
