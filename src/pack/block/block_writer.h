// Writes the body of one compressed block (literals section, then sequences section)
// from a parsed block, choosing each section's form by its cost in bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/block/compress_options.h"
#include "pack/block/entropy_tables.h"
#include "pack/block/sequence_store.h"

namespace drux::pack {

// Writes the block body to `out` (appended). `tables` enters as the frame's tables and
// leaves as the decoder will hold them after this block; `record` receives what was
// written. The caller keeps copies of both if it may throw the body away.
void writeCompressedBlockBody(std::vector<std::uint8_t>& out, const SequenceStore& store, FrameTables& tables,
                              const CompressOptions& options, CompressStats& record);

}  // namespace drux::pack
