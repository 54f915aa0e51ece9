// SPDX-License-Identifier: MIT
#include "pack/frame/image_packer.h"

#include "pack/block/parallel_compressor.h"

namespace drux::pack {

ExpandedLayout checkExpandedLayout(const std::uint8_t* header, std::uint64_t imageSize) {
  ExpandedLayout layout;
  if (imageSize < kImageHeaderSize) {
    layout.refusal = ImageRefusal::tooShort;
    return layout;
  }
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    const SegmentEntry entry = readSegmentEntry(header, i);
    layout.entries[i] = entry;
    layout.failedSegment = i;
    // An expanded image stores every segment plainly, so its stored size is its size.
    if (entry.storedSize != entry.size) {
      layout.refusal = ImageRefusal::notExpanded;
      return layout;
    }
    if (!storedInside(entry, imageSize)) {
      layout.refusal = ImageRefusal::outsideImage;
      return layout;
    }
  }
  layout.failedSegment = 0;
  // undrux refuses to expand such an image, so it is not made.
  if (!expandable(expandedImageSize(header))) layout.refusal = ImageRefusal::tooLarge;
  return layout;
}

ExpandedSegments findExpandedSegments(ByteView image) {
  const ExpandedLayout layout = checkExpandedLayout(image.data(), image.size());
  ExpandedSegments found;
  found.refusal = layout.refusal;
  found.failedSegment = layout.failedSegment;
  if (layout.refusal != ImageRefusal::none) return found;
  for (unsigned i = 0; i < kSegmentCount; ++i)
    found.segments[i] = image.subspan(layout.entries[i].fileOffset, layout.entries[i].size);
  return found;
}

std::size_t PackedImage::size() const {
  std::size_t total = header.size();
  for (const Bytes& stream : streams) total += stream.size();
  return total;
}

ImageRefusal packImage(const ImageHeaderBytes& header, std::span<const ByteView, kSegmentCount> segments,
                       const CompressOptions& options, unsigned threads, PackedImage& packed) {
  packed.streams = compressSegments(segments, options, threads);
  packed.header = header;
  std::uint64_t offset = kImageHeaderSize;
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    const std::uint64_t storedSize = packed.streams[i].size();
    if (offset + storedSize > kMaxExpandedImageSize || segments[i].size() > kMaxExpandedImageSize)
      return ImageRefusal::tooLarge;
    writeSegmentEntry(packed.header.data(), i,
                      SegmentEntry{
                          .fileOffset = static_cast<std::uint32_t>(offset),
                          .size = static_cast<std::uint32_t>(segments[i].size()),
                          .storedSize = static_cast<std::uint32_t>(storedSize),
                      });
    offset += storedSize;
  }
  return ImageRefusal::none;
}

}  // namespace drux::pack
