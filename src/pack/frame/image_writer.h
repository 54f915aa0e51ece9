// Builds packed images: a 256-byte header followed by the stored segment streams, with
// the layout (order of the stored streams, gaps, overlaps, lying fields) under the
// caller's control so that tests can describe any image they need.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "pack/frame/frame_writer.h"
#include "undrux/image_header.h"

namespace drux::pack {

// The header layout is the one the decoder reads; the packer's code and tests name it here.
using drux::kImageHeaderSize;
using drux::kSegmentCount;
using drux::segmentFileOffsetAt;
using drux::segmentSizeAt;
using drux::segmentStoredSizeAt;
inline constexpr std::size_t kFlagsOffset = kImageFlagsOffset;

struct ImageSegment {
  Bytes stored;         // the segment stream as stored
  std::uint32_t size = 0;  // decoded size written into the header
  // Place the stream at this file offset instead of after the previous one. Streams that
  // overlap must agree on the bytes they share.
  std::optional<std::uint32_t> fileOffset;
  // Header values to write instead of the true ones (for images that lie).
  std::optional<std::uint32_t> fileOffsetField;
  std::optional<std::uint32_t> storedSizeField;
};

struct ImageLayout {
  // Every header byte not covered by a segment's fields comes from here.
  std::array<std::uint8_t, kImageHeaderSize> headerTemplate{};
  std::array<ImageSegment, kSegmentCount> segments;
  // Order in which streams without a fixed fileOffset are appended after the header.
  std::array<unsigned, kSegmentCount> storedOrder = {0, 1, 2};
  Bytes gapAfterHeader;  // bytes placed between the header and the first appended stream
  Bytes trailer;         // bytes appended after everything else
};

// Returns false (and leaves image unspecified) when overlapping streams disagree.
bool buildImage(const ImageLayout& layout, Bytes& image);
// Convenience for callers that know their layout is consistent; aborts otherwise.
Bytes buildImage(const ImageLayout& layout);

// A header template whose bytes are all distinct from zero, so that tests can see which
// bytes a tool changed: byte k holds (k * 7 + 3) mod 256, never 0 at offset 12.
std::array<std::uint8_t, kImageHeaderSize> patternedHeader();


bool writeFile(const std::string& path, ByteView bytes);

}  // namespace drux::pack
