// FSE encoding: the encoding table built from normalized counts (the mirror image of
// the decoder's table), the state encoder that writes into a backward bit stream, and
// estimates of the coded size.
//
// Symbols are encoded from the last to the first, so that a decoder reading the stream
// backward meets them from the first to the last. The first symbol encoded only sets
// the state (a decoder does not move its state after the last symbol), and the state is
// written last, so that the decoder reads it first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/entropy/bit_writer.h"
#include "pack/entropy/fse_normalize.h"
#include "segment_stream/decode_result.h"

namespace drux::pack {

inline constexpr unsigned kFseMaxSymbolValue = 255;

// How one symbol's encoding works out from the current state X (in [T, 2T)): the bits
// written are (X + deltaNbBits) >> 16, and the next state is
// nextState[(X >> bits) + deltaFindState].
struct FseSymbolTransform {
  std::int32_t deltaFindState;
  std::uint32_t deltaNbBits;
};

struct FseCTable {
  unsigned tableLog;
  unsigned maxSV;
  std::int16_t norm[kFseMaxSymbolValue + 1];         // the counts the table was built from
  std::uint16_t firstState[kFseMaxSymbolValue + 1];  // state of the symbol's first cell
  std::uint16_t nextState[1u << kFseMaxTableLog];    // T + cell index, grouped by symbol
  FseSymbolTransform symbolTT[kFseMaxSymbolValue + 1];
};

// Builds the encoding table of norm[0..maxSV] (maxSV at most 255, tableLog 1 to 12,
// counts valid). Returns tableLog or an error (tableLogTooLarge, maxSymbolValueTooLarge,
// generic for counts that do not add up to 2^tableLog).
DecodeResult fseBuildCTable(FseCTable* ct, const std::int16_t* norm, unsigned maxSV, unsigned tableLog);

struct FseCState {
  std::uint64_t value;  // X, in [T, 2T)
  const FseCTable* table;
};

// Starts from the state of the symbol's first cell, whose counter is the symbol's count:
// no bits are written, and a decoder that moved on from this cell would read at least
// one bit whenever the symbol's count is below 2^tableLog.
void fseInitState(FseCState* state, const FseCTable* ct, unsigned symbol);

inline void fseEncodeSymbol(BitCStream* bitC, FseCState* state, unsigned symbol) {
  const FseSymbolTransform tt = state->table->symbolTT[symbol];
  const unsigned nbBitsOut = static_cast<unsigned>((state->value + tt.deltaNbBits) >> 16);
  BIT_addBits(bitC, state->value, nbBitsOut);
  state->value = state->table->nextState[static_cast<std::int64_t>(state->value >> nbBitsOut) + tt.deltaFindState];
}

// Writes the state (tableLog bits) for the decoder to start from.
inline void fseFlushState(BitCStream* bitC, const FseCState* state) {
  BIT_addBits(bitC, state->value, state->table->tableLog);
  BIT_flushBits(bitC);
}

// Estimated bits, in 1/256 of a bit, of coding counts[0..maxSV] with a table of the
// normalized counts norm[0..normMaxSV]; UINT64_MAX when a symbol present has no cell.
inline constexpr unsigned kCostFractionBits = 8;
std::uint64_t fseEstimateCost(const std::int16_t* norm, unsigned normMaxSV, unsigned tableLog, const unsigned* counts,
                              unsigned maxSV);
std::uint64_t fseEstimateCostWithTable(const FseCTable* ct, const unsigned* counts, unsigned maxSV);

// Compresses symbols[0..nbSymbols) (at least 2, values at most maxSV <= 52) as a table
// description followed by a backward stream coded with two interleaved states, table
// log at most maxTableLog: the layout of compressed Huffman weights. Symbols all of one
// value are coded too (a second symbol gets one cell so that the end can be found).
// Returns the size, or an error: dstSizeTooSmall, generic for fewer than 2 symbols, or
// the description writer's refusals.
DecodeResult fseCompressTwoStates(void* dst, std::size_t dstCapacity, const std::uint8_t* symbols,
                                  std::size_t nbSymbols, unsigned maxSV, unsigned maxTableLog);

}  // namespace drux::pack
