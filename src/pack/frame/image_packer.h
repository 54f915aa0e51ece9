// SPDX-License-Identifier: MIT
// Packing a whole image: the expanded image's three plainly stored segments are packed
// into segment streams, and its header is rewritten to describe where they now lie.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "pack/block/compress_options.h"
#include "pack/frame/frame_writer.h"
#include "undrux/image_header.h"

namespace drux::pack {

using ImageHeaderBytes = std::array<std::uint8_t, kImageHeaderSize>;

enum class ImageRefusal : std::uint8_t {
  none,
  tooShort,      // shorter than the header
  notExpanded,   // a segment's stored size differs from its size: most likely packed already
  outsideImage,  // a segment runs past the end of the image
  tooLarge,      // the packed image's offsets would not fit in 32 bits
};

// The three segments an expanded image stores plainly, in index order.
struct ExpandedSegments {
  ImageRefusal refusal = ImageRefusal::none;
  unsigned failedSegment = 0;  // the segment refused, for notExpanded and outsideImage
  std::array<ByteView, kSegmentCount> segments;
};

// image must hold at least the header when the result is to be used; segments view image.
ExpandedSegments findExpandedSegments(ByteView image);

// The packed image: `header` with each segment's offset, size and stored size rewritten,
// followed by the packed segments in index order. Every other header byte is kept.
// tooLarge (and an unspecified `packed`) when the offsets would not fit in 32 bits.
// Throws std::bad_alloc when memory runs out, as the compressor does.
ImageRefusal packImage(const ImageHeaderBytes& header, std::span<const ByteView, kSegmentCount> segments,
                       const CompressOptions& options, unsigned threads, Bytes& packed);

}  // namespace drux::pack
