// FSE: the compact table description (read into normalized counts), decoding tables
// built from normalized counts, and the decoding state machine over a backward stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entropy/bit_stream.h"
#include "segment_stream/decode_result.h"

namespace drux {

inline constexpr unsigned kFseMaxTableLog = 12;
inline constexpr unsigned kFseMaxSymbolValue = 255;
// The description codes at most this many symbols (maxSV 1 to 52).
inline constexpr unsigned kFseDescriptionMaxSymbolValue = 52;

// Reads a table description from [src, src + srcSize), where srcSize counts the bytes
// up to the end of the enclosing section. *maxSVPtr holds the largest symbol value the
// caller admits and receives the description's; normalizedCounter needs room for the
// admitted value + 1 entries. Returns the description's length or corruptionDetected.
DecodeResult FSE_readNCount(std::int16_t* normalizedCounter, unsigned* maxSVPtr, unsigned* tableLogPtr,
                            const void* src, std::size_t srcSize);

struct FseDecodeCell {
  std::uint16_t newState;  // baseline of the next state
  std::uint8_t symbol;
  std::uint8_t nbBits;
};

struct FseDTable {
  std::uint32_t tableLog;
  std::uint32_t fastMode;  // 1 when no symbol's count reaches half the table
  FseDecodeCell cells[1u << kFseMaxTableLog];
};

// Builds a decoding table from normalized counts. Refuses maxSV above 255 or a table
// log above 12 (maxSymbolValueTooLarge, tableLogTooLarge). Workspace: kFseBuildWorkspaceSize.
inline constexpr std::size_t kFseBuildWorkspaceSize = 2 * (kFseMaxSymbolValue + 1) + (1u << kFseMaxTableLog) + 8;
DecodeResult FSE_buildDTable_wksp(FseDTable* dt, const std::int16_t* normalizedCounter, unsigned maxSV,
                                  unsigned tableLog, void* workspace, std::size_t workspaceSize);

struct FseDState {
  std::size_t state;
  const FseDecodeCell* table;
};

// Reads tableLog bits into the state.
void FSE_initDState(FseDState* state, BitDStream* bitD, const FseDTable* dt);

// Emits the current cell's symbol and moves to the next state.
inline std::uint8_t FSE_decodeSymbol(FseDState* state, BitDStream* bitD) {
  const FseDecodeCell cell = state->table[state->state];
  const std::uint8_t symbol = cell.symbol;
  state->state = cell.newState + static_cast<std::size_t>(BIT_readBits(bitD, cell.nbBits));
  return symbol;
}

// Decodes FSE-compressed bytes (description then backward stream, two interleaved
// states) into dst; used for Huffman weights. Returns the count decoded or an error.
DecodeResult FSE_decompress_wksp_bmi2(std::uint8_t* dst, std::size_t dstCapacity, const void* src,
                                      std::size_t srcSize, unsigned maxLog, void* workspace,
                                      std::size_t workspaceSize, bool bmi2);

}  // namespace drux
