// FSE decoding tables for Huffman weights, and the decoder state that walks them.

#include "entropy/fse.h"
#include "entropy/fse_spread.h"
#include "entropy/fse_table_internal.h"
#include "entropy/workspace.h"

namespace drux {

// Works in two passes: the spread writes a symbol into each cell, then an ascending walk turns
// that symbol's running counter into a bit count and a base for the next state. *fastMode is
// written only on success.
DecodeResult buildFseCells(FseDecodeCell* cells, std::uint32_t* fastMode, const std::int16_t* normalizedCounter,
                           unsigned maxSV, unsigned tableLog, void* workspace, std::size_t workspaceSize) {
  if (maxSV > kFseMaxSymbolValue) return makeError(ErrorCode::maxSymbolValueTooLarge);
  if (tableLog > kFseMaxTableLog) return makeError(ErrorCode::tableLogTooLarge);
  if (tableLog < kFseMinTableLog) return makeError(ErrorCode::corruptionDetected);
  WorkspaceCursor cursor = makeWorkspaceCursor(workspace, workspaceSize);
  auto* symbolNext = takeFromWorkspace<std::uint16_t>(cursor, maxSV + 1);
  // Scratch for the spread: one byte per cell plus kFseSpreadSlack. Neither array is used once the
  // cells are filled.
  auto* spread = takeFromWorkspace<std::uint8_t>(cursor, (std::size_t{1} << tableLog) + kFseSpreadSlack);
  if (symbolNext == nullptr || spread == nullptr) return makeError(ErrorCode::workSpaceTooSmall);

  const FseSpreadResult spreadResult = spreadFseSymbols(
      [cells](std::uint32_t cell, std::uint8_t symbol) { cells[cell].symbol = symbol; }, normalizedCounter, maxSV,
      tableLog, symbolNext, spread);
  if (!spreadResult.valid) return makeError(ErrorCode::corruptionDetected);

  const std::uint32_t tableSize = std::uint32_t{1} << tableLog;
  for (std::uint32_t u = 0; u < tableSize; ++u) {
    // The post-increment gives the cells of one symbol successive values in ascending cell order,
    // so visiting the cells in another order would change the decoded states.
    const FseTransition transition = fseTransition(symbolNext[cells[u].symbol]++, tableLog);
    cells[u].nbBits = transition.nbBits;
    cells[u].newState = transition.baseline;
  }
  *fastMode = spreadResult.fastMode ? 1 : 0;
  return 0;
}

DecodeResult FSE_buildDTable_wksp(FseDTable* dt, const std::int16_t* normalizedCounter, unsigned maxSV,
                                  unsigned tableLog, void* workspace, std::size_t workspaceSize) {
  // On failure tableLog keeps its old value although cells may already be overwritten, so dt must
  // not be used then.
  DRUX_FORWARD_IF_ERROR(
      buildFseCells(dt->cells, &dt->fastMode, normalizedCounter, maxSV, tableLog, workspace, workspaceSize));
  dt->tableLog = tableLog;
  return 0;
}

// Takes the first tableLog bits as the starting state, then reloads. The state keeps a pointer to
// dt's cells, so dt must outlive it.
void FSE_initDState(FseDState* state, BitDStream* bitD, const FseDTable* dt) {
  initFseState(state, bitD, dt->cells, dt->tableLog);
}

}  // namespace drux
