// Compresses a whole input into a segment stream: frames of compressed, raw and RLE
// blocks, each frame with its window sized to its content.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pack/block/compress_options.h"

namespace drux::pack {

std::vector<std::uint8_t> compressSegment(std::span<const std::uint8_t> input, const CompressOptions& options = {},
                                          CompressStats* stats = nullptr);

}  // namespace drux::pack
