// Block splitting: a parsed block may be written as several smaller blocks, cut at
// sequence boundaries, when their bodies cost fewer bytes than the one body: where the
// data changes inside a block, each part gets literal and sequence tables of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/block/compress_options.h"
#include "pack/block/entropy_tables.h"
#include "pack/block/sequence_store.h"

namespace drux::pack {

// One block to write: the bytes it decodes to and its compressed body.
struct BlockPart {
  std::size_t contentSize = 0;
  std::vector<std::uint8_t> body;
  CompressStats record;
};

// Writes the parse of a block of `contentSize` bytes as one body or, when it pays, as
// the bodies of two parts (cut at the sequence boundary nearest the middle, or with
// options.cutByCost where the two sides' symbols cost least apart), each cut again down
// to `depth` levels. Every part it chooses compresses below its content
// and within blockSizeMax, so that none has to fall back to a raw block: a raw part
// would leave the decoder's repeat offsets behind those the later parts were coded
// with. `tables` enters as the frame's tables and leaves as they are after the parts.
// Returns the parts, in order; a single part when splitting does not pay.
std::vector<BlockPart> writeSplitBlock(const SequenceStore& store, std::size_t contentSize, FrameTables& tables,
                                       const CompressOptions& options, std::size_t blockSizeMax, unsigned depth);

}  // namespace drux::pack
