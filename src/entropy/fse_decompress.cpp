// FSE-compressed bytes (a table description, then a backward stream read by two states
// in turn), as used for Huffman weights.

#include "entropy/fse.h"
#include "entropy/fse_spread.h"
#include "entropy/fse_table_internal.h"
#include "entropy/workspace.h"

namespace drux {
namespace {

inline std::uint8_t peekSymbol(const FseDState& state) { return state.table[state.state].symbol; }

}  // namespace

DecodeResult FSE_decompress_wksp_bmi2(std::uint8_t* dst, std::size_t dstCapacity, const void* src,
                                      std::size_t srcSize, unsigned maxLog, void* workspace,
                                      std::size_t workspaceSize, bool bmi2) {
  (void)bmi2;  // a few hundred symbols at most: one generic loop serves
  std::int16_t normalizedCounter[kFseMaxSymbolValue + 1];
  unsigned maxSV = kFseMaxSymbolValue;
  unsigned tableLog = 0;
  const DecodeResult descriptionSize = FSE_readNCount(normalizedCounter, &maxSV, &tableLog, src, srcSize);
  DRUX_FORWARD_IF_ERROR(descriptionSize);
  if (tableLog > maxLog) return makeError(ErrorCode::corruptionDetected);

  WorkspaceCursor cursor = makeWorkspaceCursor(workspace, workspaceSize);
  auto* cells = takeFromWorkspace<FseDecodeCell>(cursor, std::size_t{1} << tableLog);
  if (cells == nullptr) return makeError(ErrorCode::workSpaceTooSmall);
  std::uint32_t fastMode = 0;
  DRUX_FORWARD_IF_ERROR(buildFseCells(cells, &fastMode, normalizedCounter, maxSV, tableLog, cursor.next, cursor.left));

  // The description never ends the section, so the stream has at least one byte.
  const auto* stream = static_cast<const std::uint8_t*>(src) + descriptionSize;
  BitDStream bitD;
  if (isError(BIT_initDStream(&bitD, stream, srcSize - descriptionSize))) {
    return makeError(ErrorCode::corruptionDetected);
  }
  FseDState state1;
  FseDState state2;
  initFseState(&state1, &bitD, cells, tableLog);
  initFseState(&state2, &bitD, cells, tableLog);

  // The states take turns. A move that reads past the stream's start ends the output
  // with the other state's symbol; room is kept for that last symbol at every step, and
  // a stream that never runs out fails once the output is full.
  std::uint8_t* op = dst;
  std::uint8_t* const oend = dst + dstCapacity;
  for (;;) {
    if (oend - op < 2) return makeError(ErrorCode::corruptionDetected);
    *op++ = FSE_decodeSymbol(&state1, &bitD);
    if (BIT_reloadDStream(&bitD) == BitStatus::overflow) {
      *op++ = peekSymbol(state2);
      break;
    }
    if (oend - op < 2) return makeError(ErrorCode::corruptionDetected);
    *op++ = FSE_decodeSymbol(&state2, &bitD);
    if (BIT_reloadDStream(&bitD) == BitStatus::overflow) {
      *op++ = peekSymbol(state1);
      break;
    }
  }
  return static_cast<DecodeResult>(op - dst);
}

}  // namespace drux
