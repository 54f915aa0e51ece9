// SPDX-License-Identifier: MIT
// Packing a whole image: the expanded image's three plainly stored segments are packed
// into segment streams, and its header is rewritten to describe where they now lie.
// The drux command and the C interface both pack through here.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "pack/block/compress_options.h"
#include "pack/block/parallel_compressor.h"
#include "pack/frame/frame_writer.h"
#include "undrux/image_header.h"

namespace drux::pack {

using ImageHeaderBytes = std::array<std::uint8_t, kImageHeaderSize>;

enum class ImageRefusal : std::uint8_t {
  none,
  tooShort,      // shorter than the header
  notExpanded,   // a segment's stored size differs from its size: most likely packed already
  outsideImage,  // a segment runs past the end of the image
  tooLarge,      // the expanded image, or the packed one, would need offsets beyond 32 bits
};

// What the header of an expanded image of imageSize bytes says, read and checked without
// the segments' bytes.
struct ExpandedLayout {
  ImageRefusal refusal = ImageRefusal::none;
  unsigned failedSegment = 0;  // the segment refused, for notExpanded and outsideImage
  std::array<SegmentEntry, kSegmentCount> entries{};
};

// header points at the image's first kImageHeaderSize bytes (ignored for tooShort).
// Checks each segment in index order, then the expanded size against the 32-bit rule.
ExpandedLayout checkExpandedLayout(const std::uint8_t* header, std::uint64_t imageSize);

// The three segments an expanded image stores plainly, in index order.
struct ExpandedSegments {
  ImageRefusal refusal = ImageRefusal::none;
  unsigned failedSegment = 0;  // as in ExpandedLayout
  std::array<ByteView, kSegmentCount> segments;
};

// The segments view image.
ExpandedSegments findExpandedSegments(ByteView image);

// Where a packed image goes as it is made: the segment streams in order, placed after
// the header's kImageHeaderSize bytes, then the header, known only once the streams are.
class PackedImageSink {
 public:
  virtual ~PackedImageSink() = default;
  // false stops the packing.
  virtual bool appendStreams(ByteView bytes) = 0;
  virtual bool writeHeader(const ImageHeaderBytes& header) = 0;
};

struct ImagePacking {
  // tooLarge when the packed offsets would not fit in 32 bits; the packing stops there
  // and the header is not written.
  ImageRefusal refusal = ImageRefusal::none;
  bool stopped = false;    // the source or the sink gave up
  std::uint64_t size = 0;  // the packed image's, header included, when neither happened
};

// Packs the segments behind `header` from `source` into `sink`, and then writes the
// header with each segment's file offset, size and stored size rewritten for the packed
// layout; every other header byte is kept. Throws std::bad_alloc when memory runs out,
// as the compressor does.
ImagePacking packImage(const ImageHeaderBytes& header, std::span<const std::uint64_t, kSegmentCount> segmentSizes,
                       FrameSource& source, const CompressOptions& options, unsigned threads, PackedImageSink& sink);

}  // namespace drux::pack
