// Table building and state setup over bare cell arrays, for decoders that keep small
// tables of their own in a workspace (the Huffman weights never need more than 64 cells).
#pragma once

#include <cstddef>
#include <cstdint>

#include "entropy/fse.h"

namespace drux {

// Fills the 2^tableLog cells and *fastMode; same failures as FSE_buildDTable_wksp, plus
// corruptionDetected for counts that do not fill the table or a table log below 5.
DecodeResult buildFseCells(FseDecodeCell* cells, std::uint32_t* fastMode, const std::int16_t* normalizedCounter,
                           unsigned maxSV, unsigned tableLog, void* workspace, std::size_t workspaceSize);

inline void initFseState(FseDState* state, BitDStream* bitD, const FseDecodeCell* cells, unsigned tableLog) {
  state->state = static_cast<std::size_t>(BIT_readBits(bitD, tableLog));
  BIT_reloadDStream(bitD);
  state->table = cells;
}

}  // namespace drux
