// Compresses a whole input into a segment stream: frames of compressed, raw and RLE
// blocks, each frame with its window sized to its content.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pack/block/compress_options.h"
#include "pack/block/entropy_tables.h"
#include "pack/block/sequence_store.h"

namespace drux::pack {

// What packing a frame works in: the match finder's tables, the entropy tables and the
// block's sequences (its body goes straight into the stream). Packing many frames with
// one workspace (one per thread) clears the same memory again instead of mapping fresh
// pages for every frame.
struct CompressWorkspace {
  ParserState parser;
  RepeatOffsets reps = kInitialRepeatOffsets;
  FrameTables tables;
  SequenceStore store;
};

std::vector<std::uint8_t> compressSegment(std::span<const std::uint8_t> input, const CompressOptions& options = {},
                                          CompressStats* stats = nullptr, CompressWorkspace* workspace = nullptr);

// Takes a stream's bytes as soon as they are final, so that the stream in memory holds
// only the end of the frame being packed: it stays small enough for the cache, and the
// bytes reach their file while the packing goes on.
class StreamDrain {
 public:
  virtual ~StreamDrain() = default;
  // The next bytes of the stream, never changed afterwards. false stops the packing.
  virtual bool take(std::span<const std::uint8_t> bytes) = 0;
};

// The same stream, appended to `out`: a buffer kept for frame after frame is not
// allocated anew each time. With a drain, the bytes at the front of `out` go to it as the
// stream grows, and `out` keeps what is left. Returns false when the drain stopped it.
bool appendCompressedSegment(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> input,
                             const CompressOptions& options, CompressStats* stats, CompressWorkspace* workspace,
                             StreamDrain* drain = nullptr);

}  // namespace drux::pack
