// Cell layouts of the two Huffman table kinds inside HufDTable::cells.
//
// Single-symbol cell, 2 bytes: the code length, then the symbol. Cells are indexed by
// the next tableLog bits of the stream; a symbol whose code is b bits long fills the
// 2^(tableLog - b) cells that start with its code. Loaded as one little-endian 16-bit
// word, a cell has the length in its low byte, so the fast loop shifts its container by
// the word's low bits without extracting the length first.
//
// Double-symbol cell, 4 bytes (one uint32): bits 0-7 the first symbol, 8-15 the second,
// 16-23 the bits the cell's symbols use together, 24-31 how many symbols it holds (1 or
// 2). The second symbol is there only when its whole code fits in the peeked bits left
// over after the first, so a cell decodes exactly what two single-symbol lookups would.
#pragma once

#include <cstdint>
#include <cstring>

#include "entropy/huffman.h"

namespace drux {

struct HufSingleCell {
  std::uint8_t nbBits;
  std::uint8_t symbol;
};
static_assert(sizeof(HufSingleCell) == 2);
static_assert(sizeof(HufDTable::cells) >= (std::size_t{1} << kHufTableLogMax) * sizeof(HufSingleCell));

inline HufSingleCell* singleCells(HufDTable* dt) { return reinterpret_cast<HufSingleCell*>(dt->cells); }
inline const HufSingleCell* singleCells(const HufDTable* dt) {
  return reinterpret_cast<const HufSingleCell*>(dt->cells);
}

inline constexpr std::uint32_t makeDoubleCell(std::uint8_t first, std::uint8_t second, unsigned nbBits,
                                              unsigned length) {
  return std::uint32_t{first} | (std::uint32_t{second} << 8) | (std::uint32_t{nbBits} << 16) |
         (std::uint32_t{length} << 24);
}
inline constexpr std::uint8_t doubleCellFirst(std::uint32_t cell) { return static_cast<std::uint8_t>(cell); }
inline constexpr unsigned doubleCellBits(std::uint32_t cell) { return (cell >> 16) & 0xFF; }
inline constexpr unsigned doubleCellLength(std::uint32_t cell) { return cell >> 24; }

// Writes both symbol bytes of a cell (the second is garbage for a one-symbol cell, and is
// overwritten by the next cell's output); the caller guarantees two bytes of room.
inline void storeDoubleCellSymbols(std::uint8_t* op, std::uint32_t cell) {
  const std::uint8_t symbols[2] = {static_cast<std::uint8_t>(cell), static_cast<std::uint8_t>(cell >> 8)};
  std::memcpy(op, symbols, 2);
}

// Tables are built at no less than the fast loop's log: more cells, same codes.
inline constexpr unsigned hufBuiltTableLog(unsigned descriptionTableLog) {
  return descriptionTableLog < kHufFastTableLog ? kHufFastTableLog : descriptionTableLog;
}

}  // namespace drux
