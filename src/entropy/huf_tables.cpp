// Building the single- and double-symbol Huffman decoding tables from a tree description.

#include <cstdint>
#include <cstring>

#include "entropy/huf_cells.h"
#include "entropy/huffman.h"
#include "entropy/workspace.h"

namespace drux {
namespace {

struct HufWeights {
  std::uint8_t* weight;      // kHufSymbolValueMax + 1 entries
  std::uint32_t* rankStats;  // kHufTableLogMax + 1 entries
  std::uint32_t nbSymbols;
  std::uint32_t tableLog;    // of the description
};

DecodeResult readWeights(HufWeights* weights, WorkspaceCursor& cursor, const void* src, std::size_t srcSize,
                         bool bmi2) {
  weights->weight = takeFromWorkspace<std::uint8_t>(cursor, kHufSymbolValueMax + 1);
  weights->rankStats = takeFromWorkspace<std::uint32_t>(cursor, kHufTableLogMax + 1);
  if (weights->weight == nullptr || weights->rankStats == nullptr) return makeError(ErrorCode::workSpaceTooSmall);
  return HUF_readStats(weights->weight, kHufSymbolValueMax + 1, weights->rankStats, &weights->nbSymbols,
                       &weights->tableLog, src, srcSize, cursor.next, cursor.left, bmi2);
}

// Writes `cell` to `length` cells (a power of two), four cells to a store when there
// are at least four, and eight to an iteration when there are more: most of a table's
// cells belong to its few short codes.
void fillSingleCells(HufSingleCell* to, HufSingleCell cell, std::uint32_t length) {
  constexpr std::uint32_t kCellsPerWord = sizeof(std::uint64_t) / sizeof(HufSingleCell);
  if (length < kCellsPerWord) {
    for (std::uint32_t i = 0; i < length; ++i) to[i] = cell;
    return;
  }
  // The cell's two bytes repeated four times, in either byte order.
  std::uint16_t cellBytes;
  std::memcpy(&cellBytes, &cell, sizeof cellBytes);
  const std::uint64_t word = 0x0001000100010001ull * cellBytes;
  if (length == kCellsPerWord) {
    std::memcpy(to, &word, sizeof word);
    return;
  }
  for (std::uint32_t i = 0; i < length; i += 2 * kCellsPerWord) {
    std::memcpy(to + i, &word, sizeof word);
    std::memcpy(to + i + kCellsPerWord, &word, sizeof word);
  }
}

// Lays out the canonical code at `builtLog` >= the description's log: symbols by
// increasing weight, equal weights by increasing symbol, each over 2^(w - 1) cells of
// the description's log, that is 2^(w - 1 + builtLog - tableLog) cells here.
void layOutSingleCells(HufSingleCell* cells, std::uint8_t* symbolBits, const HufWeights& weights,
                       unsigned builtLog) {
  const unsigned scale = builtLog - weights.tableLog;
  std::uint32_t rankStart[kHufTableLogMax + 1];
  std::uint32_t next = 0;
  for (unsigned w = 1; w <= weights.tableLog; ++w) {
    rankStart[w] = next;
    next += weights.rankStats[w] << (w - 1 + scale);
  }
  for (unsigned s = 0; s <= kHufSymbolValueMax; ++s) symbolBits[s] = 0;
  // In locals: the byte stores below could change the fields as far as the compiler knows.
  const std::uint8_t* const weight = weights.weight;
  const std::uint32_t nbSymbols = weights.nbSymbols;
  const std::uint32_t tableLog = weights.tableLog;
  for (std::uint32_t s = 0; s < nbSymbols; ++s) {
    const unsigned w = weight[s];
    if (w == 0) continue;
    const HufSingleCell cell{.nbBits = static_cast<std::uint8_t>(tableLog + 1 - w),
                             .symbol = static_cast<std::uint8_t>(s)};
    symbolBits[s] = cell.nbBits;
    const std::uint32_t length = std::uint32_t{1} << (w - 1 + scale);
    fillSingleCells(cells + rankStart[w], cell, length);
    rankStart[w] += length;
  }
}

}  // namespace

DecodeResult HUF_readDTableX1_wksp(HufDTable* dt, const void* src, std::size_t srcSize, void* workspace,
                                   std::size_t workspaceSize, bool bmi2) {
  WorkspaceCursor cursor = makeWorkspaceCursor(workspace, workspaceSize);
  HufWeights weights;
  const DecodeResult descriptionSize = readWeights(&weights, cursor, src, srcSize, bmi2);
  DRUX_FORWARD_IF_ERROR(descriptionSize);

  const unsigned builtLog = hufBuiltTableLog(weights.tableLog);
  layOutSingleCells(singleCells(dt), dt->symbolBits, weights, builtLog);
  dt->kind = HufTableKind::singleSymbol;
  dt->tableLog = static_cast<std::uint8_t>(builtLog);
  return descriptionSize;
}

DecodeResult HUF_readDTableX2_wksp(HufDTable* dt, const void* src, std::size_t srcSize, void* workspace,
                                   std::size_t workspaceSize, bool bmi2) {
  WorkspaceCursor cursor = makeWorkspaceCursor(workspace, workspaceSize);
  HufWeights weights;
  const DecodeResult descriptionSize = readWeights(&weights, cursor, src, srcSize, bmi2);
  DRUX_FORWARD_IF_ERROR(descriptionSize);

  const unsigned builtLog = hufBuiltTableLog(weights.tableLog);
  const std::uint32_t tableSize = std::uint32_t{1} << builtLog;
  auto* single = takeFromWorkspace<HufSingleCell>(cursor, tableSize);
  if (single == nullptr) return makeError(ErrorCode::workSpaceTooSmall);
  layOutSingleCells(single, dt->symbolBits, weights, builtLog);

  // The bits after the first code start the next code: its single-symbol cell is found
  // by shifting them to the top (the unknown low bits as zeros). It belongs in the cell
  // only if its code lies entirely within the known bits.
  const std::uint32_t mask = tableSize - 1;
  for (std::uint32_t i = 0; i < tableSize; ++i) {
    const HufSingleCell first = single[i];
    const HufSingleCell second = single[(i << first.nbBits) & mask];
    dt->cells[i] = first.nbBits + second.nbBits <= builtLog
                       ? makeDoubleCell(first.symbol, second.symbol, first.nbBits + second.nbBits, 2)
                       : makeDoubleCell(first.symbol, 0, first.nbBits, 1);
  }
  dt->kind = HufTableKind::doubleSymbol;
  dt->tableLog = static_cast<std::uint8_t>(builtLog);
  return descriptionSize;
}

}  // namespace drux
