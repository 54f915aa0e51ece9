// Huffman literal decoding: tree descriptions, single- and double-symbol decoding
// tables, and one- and four-stream decoders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "segment_stream/decode_result.h"

namespace drux {

inline constexpr unsigned kHufTableLogMax = 12;
inline constexpr unsigned kHufSymbolValueMax = 255;
// The fast four-stream loop runs at this table log; smaller single-symbol tables are
// rescaled up to it.
inline constexpr unsigned kHufFastTableLog = 11;

enum class HufTableKind : std::uint8_t { singleSymbol = 0, doubleSymbol = 1 };

// The frame's Huffman table. Cell layout depends on the kind.
struct HufDTable {
  HufTableKind kind;
  std::uint8_t tableLog;
  std::uint8_t reserved[6];
  std::uint8_t symbolBits[kHufSymbolValueMax + 1];  // code length per symbol (0: absent)
  alignas(8) std::uint32_t cells[1u << kHufTableLogMax];
};

// Scratch space the readers and decoders need; the decoding context carries it.
inline constexpr std::size_t kHufWorkspaceSize = 16 * 1024;

// Reads a tree description into weights (hwSize >= 256), the count of each weight
// (rankStats, kHufTableLogMax + 1 entries), the symbol count and the table log.
// Returns the description's length or an error.
DecodeResult HUF_readStats(std::uint8_t* huffWeight, std::size_t hwSize, std::uint32_t* rankStats,
                           std::uint32_t* nbSymbolsPtr, std::uint32_t* tableLogPtr, const void* src,
                           std::size_t srcSize, void* workspace, std::size_t workspaceSize, bool bmi2);

// Read a description into a single- or double-symbol table; return its length or an error.
DecodeResult HUF_readDTableX1_wksp(HufDTable* dt, const void* src, std::size_t srcSize, void* workspace,
                                   std::size_t workspaceSize, bool bmi2);
DecodeResult HUF_readDTableX2_wksp(HufDTable* dt, const void* src, std::size_t srcSize, void* workspace,
                                   std::size_t workspaceSize, bool bmi2);

// 0: single-symbol table, 1: double-symbol table, by estimated decoding time.
unsigned HUF_selectDecoder(std::size_t dstSize, std::size_t cSrcSize);

// Compressed literals (description then streams); the table read replaces *dt.
DecodeResult HUF_decompress4X_hufOnly_wksp(HufDTable* dt, void* dst, std::size_t dstSize, const void* cSrc,
                                           std::size_t cSrcSize, void* workspace, std::size_t workspaceSize,
                                           bool bmi2);
DecodeResult HUF_decompress1X1_DCtx_wksp(HufDTable* dt, void* dst, std::size_t dstSize, const void* cSrc,
                                         std::size_t cSrcSize, void* workspace, std::size_t workspaceSize,
                                         bool bmi2);

// Treeless literals: streams only, decoded with an existing table of either kind.
DecodeResult HUF_decompress4X_usingDTable(void* dst, std::size_t dstSize, const void* cSrc,
                                          std::size_t cSrcSize, const HufDTable* dt, bool bmi2);
DecodeResult HUF_decompress1X_usingDTable(void* dst, std::size_t dstSize, const void* cSrc,
                                          std::size_t cSrcSize, const HufDTable* dt, bool bmi2);

}  // namespace drux
