// SPDX-License-Identifier: MIT
#include "pack/frame/image_packer.h"

#include <cstring>
#include <vector>

#include "pack/block/parallel_compressor.h"

namespace drux::pack {

ExpandedSegments findExpandedSegments(ByteView image) {
  ExpandedSegments found;
  if (image.size() < kImageHeaderSize) {
    found.refusal = ImageRefusal::tooShort;
    return found;
  }
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    const SegmentEntry entry = readSegmentEntry(image.data(), i);
    found.failedSegment = i;
    // An expanded image stores every segment plainly, so its stored size is its size.
    if (entry.storedSize != entry.size) {
      found.refusal = ImageRefusal::notExpanded;
      return found;
    }
    if (!storedInside(entry, image.size())) {
      found.refusal = ImageRefusal::outsideImage;
      return found;
    }
    found.segments[i] = image.subspan(entry.fileOffset, entry.size);
  }
  found.failedSegment = 0;
  return found;
}

ImageRefusal packImage(const ImageHeaderBytes& header, std::span<const ByteView, kSegmentCount> segments,
                       const CompressOptions& options, unsigned threads, Bytes& packed) {
  const std::vector<Bytes> streams = compressSegments(segments, options, threads);

  packed.assign(header.begin(), header.end());
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    if (packed.size() + streams[i].size() > kMaxExpandedImageSize || segments[i].size() > kMaxExpandedImageSize)
      return ImageRefusal::tooLarge;
    writeSegmentEntry(packed.data(), i,
                      SegmentEntry{
                          .fileOffset = static_cast<std::uint32_t>(packed.size()),
                          .size = static_cast<std::uint32_t>(segments[i].size()),
                          .storedSize = static_cast<std::uint32_t>(streams[i].size()),
                      });
    packed.insert(packed.end(), streams[i].begin(), streams[i].end());
  }
  return ImageRefusal::none;
}

}  // namespace drux::pack
