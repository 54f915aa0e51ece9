// What the stage benchmarks share: reading their input files whole, and cutting a file
// into frames and blocks as drux does, with the parser started afresh at each frame.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "pack/block/block_parser.h"
#include "pack/block/compression_level.h"

namespace drux::bench {

// The whole file, or nothing when it cannot be read.
inline std::optional<std::vector<std::uint8_t>> readWholeFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Calls parseBlock(blockStart, blockEnd, reps, startsFrame) for every block of
// [data, data + size), frame by frame, with the repeat offsets each frame starts from.
template <class ParseBlock>
void forEachBlock(const pack::CompressOptions& options, pack::ParserState& parser, const std::uint8_t* data,
                  std::size_t size, ParseBlock parseBlock) {
  for (std::size_t frame = 0; frame < size; frame += options.frameSize) {
    const std::size_t frameSize = std::min(options.frameSize, size - frame);
    const std::uint8_t* const start = data + frame;
    pack::resetParser(parser, options.parserParams, start, frameSize);
    pack::RepeatOffsets reps = pack::kInitialRepeatOffsets;
    for (std::size_t at = 0; at < frameSize; at += options.blockSize) {
      const std::size_t length = std::min(options.blockSize, frameSize - at);
      parseBlock(start + at, start + at + length, reps, at == 0);
    }
  }
}

}  // namespace drux::bench
