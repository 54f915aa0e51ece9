// Reads the structure of a segment stream without decoding it: frames, block types, the
// kind of each literals section and the table modes of each sequences section. It checks
// only what it needs to walk the stream; a stream it walks may still fail to decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pack/frame/frame_writer.h"

namespace drux::pack {

enum InspectedLiterals : unsigned {
  kRawLiterals,
  kRleLiterals,
  kHuffman1StreamLiterals,
  kHuffman4StreamLiterals,
  kTreelessLiterals,
  kLiteralsKindCount
};

struct StreamSummary {
  std::size_t frames = 0;
  std::size_t checksummedFrames = 0;
  std::size_t skippableFrames = 0;
  std::size_t rawBlocks = 0;
  std::size_t rleBlocks = 0;
  std::size_t compressedBlocks = 0;
  std::size_t literals[kLiteralsKindCount] = {};
  // Per field (literal length, offset, match length), blocks by mode: predefined, RLE,
  // FSE-compressed, repeat.
  std::size_t tableModes[3][4] = {};
  std::uint64_t sequences = 0;
  std::uint64_t largestWindow = 0;
  std::uint64_t statedContentSize = 0;  // sum over frames that state their size
  std::size_t framesWithoutSize = 0;
  std::string error;  // empty when the whole stream was walked
};

StreamSummary inspectStream(ByteView stream);

}  // namespace drux::pack
