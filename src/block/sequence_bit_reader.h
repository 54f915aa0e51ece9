// The sequence loop's view of a backward bit stream (entropy/bit_stream.h): it counts
// the bits still unread at the bottom of the container instead of those consumed from its
// top. A read is then one subtraction, one shift and one mask (three instructions with
// BMI2, against six for the general reader), and every sequence makes two.
#pragma once

#include <cstdint>

#include "common/little_endian.h"
#include "entropy/bit_stream.h"

namespace drux {

struct SequenceBitReader {
  std::uint64_t container;
  // Unread bits, 64 minus the general reader's bitsConsumed. A damaged stream may read
  // past them; the count then wraps as an unsigned number, every shift masks it, and
  // the general reload, which sees the overflow, takes over near the stream's start.
  unsigned bitsLeft;
  const std::uint8_t* ptr;
  const std::uint8_t* limitPtr;  // below it, reloads go through the general reader
  const std::uint8_t* start;
};

[[gnu::always_inline]] inline SequenceBitReader toSequenceBits(const BitDStream& stream) {
  return SequenceBitReader{stream.container, kBitContainerBits - stream.bitsConsumed, stream.ptr, stream.limitPtr,
                           stream.start};
}

[[gnu::always_inline]] inline BitDStream toBitDStream(const SequenceBitReader& bits) {
  return BitDStream{bits.container, kBitContainerBits - bits.bitsLeft, bits.ptr, bits.start, bits.limitPtr};
}

// The low nbBits bits of value (nbBits below 64); a single instruction with BMI2.
[[gnu::always_inline]] inline std::uint64_t lowBits(std::uint64_t value, unsigned nbBits) {
  return value & ((std::uint64_t{1} << nbBits) - 1);
}

// Next nbBits (0 to 57), consumed. With 64 bits left and nbBits 0 the shift is by 0 and
// the mask empties it, so no case needs a test.
[[gnu::always_inline]] inline std::uint64_t readSequenceBits(SequenceBitReader* bits, unsigned nbBits) {
  bits->bitsLeft -= nbBits;
  return lowBits(bits->container >> (bits->bitsLeft & (kBitContainerBits - 1)), nbBits);
}

// The general reload, through the general reader.
inline void reloadSequenceBits(SequenceBitReader* bits) {
  BitDStream stream = toBitDStream(*bits);
  BIT_reloadDStream(&stream);
  *bits = toSequenceBits(stream);
}

// A whole-word reload, for a reader at least a word from the stream's start. No overflow
// is possible there, since a reload leaves at most 7 bits consumed and a sequence reads
// at most the rest of a reloaded word (see kBitsAfterReload), so the overflow test of the
// general reload is skipped.
[[gnu::always_inline]] inline void reloadFarFromStart(SequenceBitReader* bits) {
  const unsigned bytesConsumed = (kBitContainerBits - bits->bitsLeft) >> 3;
  bits->ptr -= bytesConsumed;
  bits->bitsLeft += bytesConsumed * 8;
  bits->container = loadLE64(bits->ptr);
}

// The reload after each sequence: whole-word far from the stream's start, general near it.
[[gnu::always_inline]] inline void reloadAfterSequence(SequenceBitReader* bits) {
  if (bits->ptr >= bits->limitPtr) [[likely]] {
    reloadFarFromStart(bits);
    return;
  }
  reloadSequenceBits(bits);
}

}  // namespace drux
