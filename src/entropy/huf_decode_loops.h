// The Huffman stream decoders, written once for both table kinds and compiled once per
// CPU variant (huf_decompress.cpp instantiates them plainly and for BMI2).
//
// Each stream has a careful decoder that reloads through BIT_reloadDStream and stops
// exactly at its share of the output. Four streams first run together in a fast loop
// that decodes a fixed number of cells per stream between unchecked reloads, while the
// margins below hold; the careful decoder then finishes each stream.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "entropy/bit_stream.h"
#include "entropy/huf_cells.h"
#include "entropy/huffman.h"

namespace drux {

// After a reload that is not near the stream's start, at least this many bits are
// readable; the careful loop decodes this many cells per such reload.
inline constexpr unsigned kBitsAfterReload = kBitContainerBits - 7;
inline constexpr unsigned kCarefulCellsPerReload = kBitsAfterReload / kHufTableLogMax;
static_assert(kCarefulCellsPerReload >= 1);

// Fast loop: cells per stream between two reloads, at table log 11. The loop keeps each
// stream's container shifted so that its next bits are on top, with a marker bit set
// below the loaded word's lowest bit: the marker's position counts the bits consumed,
// so a cell's lookup is one shift of the container and its code length is the next
// shift, and the reload finds the count with one trailing-zero count. A stream enters
// with at most 8 bits consumed (a fresh stream) or 7 (after a reload), so the reads stay
// inside the loaded word and above the marker, and the reload then steps back at most
// kFastLoopMaxStepBytes.
inline constexpr unsigned kFastLoopCellsPerStream = 5;
inline constexpr unsigned kMaxBitsConsumedOnEntry = 8;
inline constexpr unsigned kFastLoopMaxBitsConsumed =
    kMaxBitsConsumedOnEntry + kFastLoopCellsPerStream * kHufFastTableLog;
static_assert(kFastLoopMaxBitsConsumed < kBitContainerBits, "every read must come from the loaded word, the marker kept");
inline constexpr std::size_t kFastLoopMaxStepBytes = kFastLoopMaxBitsConsumed / 8;
static_assert(kFastLoopMaxStepBytes < kBitContainerBytes);

// The fast loop's shifted container for a word loaded with `consumed` bits read.
[[gnu::always_inline]] inline std::uint64_t markedContainer(std::uint64_t word, unsigned consumed) {
  return (word | 1) << consumed;
}

struct SingleSymbolCells {
  static constexpr unsigned kMaxSymbolsPerCell = 1;

  [[gnu::always_inline]] static inline std::uint8_t* decodeCell(std::uint8_t* op, BitDStream* bitD,
                                                                 const HufDTable* dt, unsigned tableLog) {
    const HufSingleCell cell = singleCells(dt)[BIT_lookBitsFast(bitD, tableLog)];
    BIT_skipBits(bitD, cell.nbBits);
    *op = cell.symbol;
    return op + 1;
  }

  // Never needed: a single-symbol cell always fits the last byte of output.
  static inline std::uint8_t* decodeLastSymbol(std::uint8_t* op, BitDStream* bitD, const HufDTable* dt,
                                               unsigned tableLog) {
    return decodeCell(op, bitD, dt, tableLog);
  }

  // Fast loop step on a marked container (see kFastLoopCellsPerStream); returns it
  // shifted past the cell's code.
  [[gnu::always_inline]] static inline std::uint64_t decodeFast(std::uint8_t*& op, std::uint64_t bits,
                                                                 unsigned indexShift, const HufDTable* dt) {
    // One load for both bytes of the cell: the code length in the low byte, then the
    // symbol. The length is below 64, so the shift by the low six bits is the shift by
    // the length, and takes the word as it is.
    const std::uint32_t cell = loadLE16(singleCells(dt) + (bits >> indexShift));
    *op++ = static_cast<std::uint8_t>(cell >> 8);
    return bits << (cell & 63);
  }
};

struct DoubleSymbolCells {
  static constexpr unsigned kMaxSymbolsPerCell = 2;

  [[gnu::always_inline]] static inline std::uint8_t* decodeCell(std::uint8_t* op, BitDStream* bitD,
                                                                 const HufDTable* dt, unsigned tableLog) {
    const std::uint32_t cell = dt->cells[BIT_lookBitsFast(bitD, tableLog)];
    BIT_skipBits(bitD, doubleCellBits(cell));
    storeDoubleCellSymbols(op, cell);
    return op + doubleCellLength(cell);
  }

  // The last symbol of a stream: a two-symbol cell gives only its first symbol, and the
  // stream moves on by that symbol's code alone, as the single-symbol table would.
  static inline std::uint8_t* decodeLastSymbol(std::uint8_t* op, BitDStream* bitD, const HufDTable* dt,
                                               unsigned tableLog) {
    const std::uint8_t symbol = doubleCellFirst(dt->cells[BIT_lookBitsFast(bitD, tableLog)]);
    BIT_skipBits(bitD, dt->symbolBits[symbol]);
    *op = symbol;
    return op + 1;
  }

  [[gnu::always_inline]] static inline std::uint64_t decodeFast(std::uint8_t*& op, std::uint64_t bits,
                                                                 unsigned indexShift, const HufDTable* dt) {
    const std::uint32_t cell = dt->cells[bits >> indexShift];
    storeDoubleCellSymbols(op, cell);
    op += doubleCellLength(cell);
    return bits << doubleCellBits(cell);
  }
};

// Decodes symbols into [op, oend) from one stream. Reads past the stream's start give
// arbitrary cells (always inside the table) and are caught by the caller's end check.
template <typename Cells>
[[gnu::always_inline]] inline void decodeStreamCareful(std::uint8_t* op, std::uint8_t* const oend, BitDStream* bitD,
                                                       const HufDTable* dt) {
  const unsigned tableLog = dt->tableLog;
  constexpr std::ptrdiff_t kBatchOutput = kCarefulCellsPerReload * Cells::kMaxSymbolsPerCell;
  while (oend - op >= kBatchOutput && BIT_reloadDStream(bitD) == BitStatus::unfinished) {
    for (unsigned k = 0; k < kCarefulCellsPerReload; ++k) op = Cells::decodeCell(op, bitD, dt, tableLog);
  }
  while (oend - op >= static_cast<std::ptrdiff_t>(Cells::kMaxSymbolsPerCell)) {
    BIT_reloadDStream(bitD);
    op = Cells::decodeCell(op, bitD, dt, tableLog);
  }
  if (op < oend) {
    BIT_reloadDStream(bitD);
    Cells::decodeLastSymbol(op, bitD, dt, tableLog);
  }
}

template <typename Cells>
[[gnu::always_inline]] inline DecodeResult decompress1XBody(std::uint8_t* dst, std::size_t dstSize,
                                                            const std::uint8_t* src, std::size_t srcSize,
                                                            const HufDTable* dt) {
  BitDStream bitD;
  if (isError(BIT_initDStream(&bitD, src, srcSize))) return makeError(ErrorCode::corruptionDetected);
  decodeStreamCareful<Cells>(dst, dst + dstSize, &bitD, dt);
  if (!BIT_endOfDStream(&bitD)) return makeError(ErrorCode::corruptionDetected);
  return dstSize;
}

inline constexpr unsigned kHufStreams = 4;
inline constexpr std::size_t kJumpTableSize = 6;
// The jump table and at least one byte per stream.
inline constexpr std::size_t kMin4StreamsInput = kJumpTableSize + kHufStreams;
// Below this, splitting into four streams leaves stream 4 with a negative share.
inline constexpr std::size_t kMin4StreamsOutput = 6;

template <typename Cells>
[[gnu::always_inline]] inline void decode4StreamsFast(std::uint8_t* op[kHufStreams],
                                                      std::uint8_t* const oend[kHufStreams],
                                                      BitDStream bitD[kHufStreams], const HufDTable* dt) {
  constexpr std::ptrdiff_t kOutputPerIteration = kFastLoopCellsPerStream * Cells::kMaxSymbolsPerCell;
  // The shift that brings a container's top kHufFastTableLog bits down (the index of the
  // next cell), hidden from the compiler: as a constant it costs a copy of the container
  // and a shift by an immediate, where a shift by a register (BMI2's shrx) is one
  // instruction that leaves the container as it is.
  unsigned indexShift = kBitContainerBits - kHufFastTableLog;
  asm("" : "+r"(indexShift));
  std::uint64_t bits[kHufStreams];
  const std::uint8_t* ptr[kHufStreams];
  for (unsigned s = 0; s < kHufStreams; ++s) {
    bits[s] = markedContainer(bitD[s].container, bitD[s].bitsConsumed);
    ptr[s] = bitD[s].ptr;
  }
  // Iterations that every stream can run with both margins holding before each: an
  // iteration writes at most kOutputPerIteration bytes and steps back at most
  // kFastLoopMaxStepBytes. Counting them once per batch keeps the margins out of the
  // loop (otherwise eight tests from memory every iteration).
  auto iterationsWithinMargins = [&] {
    std::size_t iterations = SIZE_MAX;
    for (unsigned s = 0; s < kHufStreams; ++s) {
      const auto input = static_cast<std::size_t>(ptr[s] - bitD[s].start);
      const std::ptrdiff_t output = oend[s] - op[s];
      if (input < kFastLoopMaxStepBytes || output < kOutputPerIteration) return std::size_t{0};
      const std::size_t byInput = (input - kFastLoopMaxStepBytes) / kFastLoopMaxStepBytes + 1;
      const std::size_t byOutput = static_cast<std::size_t>(output / kOutputPerIteration);
      iterations = std::min({iterations, byInput, byOutput});
    }
    return iterations;
  };
  for (std::size_t batch = iterationsWithinMargins(); batch != 0; batch = iterationsWithinMargins()) {
    do {
      for (unsigned k = 0; k < kFastLoopCellsPerStream; ++k) {
        for (unsigned s = 0; s < kHufStreams; ++s) bits[s] = Cells::decodeFast(op[s], bits[s], indexShift, dt);
      }
      for (unsigned s = 0; s < kHufStreams; ++s) {
        const auto consumed = static_cast<unsigned>(std::countr_zero(bits[s]));
        ptr[s] -= consumed >> 3;
        bits[s] = markedContainer(loadLE64(ptr[s]), consumed & 7);
      }
    } while (--batch != 0);
  }
  for (unsigned s = 0; s < kHufStreams; ++s) {
    bitD[s].container = loadLE64(ptr[s]);
    bitD[s].bitsConsumed = static_cast<unsigned>(std::countr_zero(bits[s]));
    bitD[s].ptr = ptr[s];
  }
}

template <typename Cells>
[[gnu::always_inline]] inline DecodeResult decompress4XBody(std::uint8_t* dst, std::size_t dstSize,
                                                            const std::uint8_t* src, std::size_t srcSize,
                                                            const HufDTable* dt) {
  if (srcSize < kMin4StreamsInput) return makeError(ErrorCode::corruptionDetected);
  if (dstSize < kMin4StreamsOutput) return makeError(ErrorCode::corruptionDetected);

  std::size_t streamSize[kHufStreams];
  std::size_t declared = kJumpTableSize;
  for (unsigned s = 0; s + 1 < kHufStreams; ++s) {
    streamSize[s] = std::size_t{src[2 * s]} | (std::size_t{src[2 * s + 1]} << 8);
    declared += streamSize[s];
  }
  if (declared > srcSize) return makeError(ErrorCode::corruptionDetected);
  streamSize[kHufStreams - 1] = srcSize - declared;

  const std::size_t segmentSize = (dstSize + 3) / 4;
  BitDStream bitD[kHufStreams];
  std::uint8_t* op[kHufStreams];
  std::uint8_t* oend[kHufStreams];
  const std::uint8_t* streamStart = src + kJumpTableSize;
  for (unsigned s = 0; s < kHufStreams; ++s) {
    if (isError(BIT_initDStream(&bitD[s], streamStart, streamSize[s]))) {
      return makeError(ErrorCode::corruptionDetected);
    }
    streamStart += streamSize[s];
    op[s] = dst + s * segmentSize;
    oend[s] = s + 1 < kHufStreams ? op[s] + segmentSize : dst + dstSize;
  }

  bool everyStreamIsLong = true;
  for (unsigned s = 0; s < kHufStreams; ++s) everyStreamIsLong &= streamSize[s] >= kBitContainerBytes;
  if (dt->tableLog == kHufFastTableLog && everyStreamIsLong) decode4StreamsFast<Cells>(op, oend, bitD, dt);

  for (unsigned s = 0; s < kHufStreams; ++s) decodeStreamCareful<Cells>(op[s], oend[s], &bitD[s], dt);
  bool allExact = true;
  for (unsigned s = 0; s < kHufStreams; ++s) allExact &= BIT_endOfDStream(&bitD[s]);
  if (!allExact) return makeError(ErrorCode::corruptionDetected);
  return dstSize;
}

}  // namespace drux
