// SPDX-License-Identifier: MIT
#include "pack/frame/image_packer.h"

namespace drux::pack {

ExpandedLayout checkExpandedLayout(const std::uint8_t* header, std::uint64_t imageSize) {
  ExpandedLayout layout;
  // Tested before any read of header, which may then be shorter than the entries it should hold.
  if (imageSize < kImageHeaderSize) {
    layout.refusal = ImageRefusal::tooShort;
    return layout;
  }
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    const SegmentEntry entry = readSegmentEntry(header, i);
    layout.entries[i] = entry;
    // Set ahead of the checks so that either early return names the segment at fault.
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
  // The remaining refusal concerns the whole image, so no segment is named.
  layout.failedSegment = 0;
  // undrux refuses to expand such an image, so it is not made.
  if (!expandable(expandedImageSize(header))) layout.refusal = ImageRefusal::tooLarge;
  return layout;
}

ExpandedSegments findExpandedSegments(ByteView image) {
  // A short image is fine here, because its size is checked before its bytes are read.
  const ExpandedLayout layout = checkExpandedLayout(image.data(), image.size());
  ExpandedSegments found;
  found.refusal = layout.refusal;
  found.failedSegment = layout.failedSegment;
  if (layout.refusal != ImageRefusal::none) return found;
  // The layout check has confirmed that each range lies inside the image, which subspan itself
  // does not verify.
  for (unsigned i = 0; i < kSegmentCount; ++i)
    found.segments[i] = image.subspan(layout.entries[i].fileOffset, layout.entries[i].size);
  return found;
}

namespace {

// Counts each segment's stored size on the way to the image sink, and stops the packing
// once the streams reach past what 32-bit offsets describe.
class StoredSizes final : public StreamSink {
 public:
  explicit StoredSizes(PackedImageSink& sink) : sink_(sink) {}

  bool append(std::size_t segment, ByteView frame) override {
    // The total starts at the header's size, so it is also the offset where the next stream bytes
    // land. A chunk that crosses the limit is neither counted for its segment nor passed on.
    end_ += frame.size();
    if (end_ > kMaxExpandedImageSize) {
      tooLarge_ = true;
      return false;
    }
    stored_[segment] += frame.size();
    return sink_.appendStreams(frame);
  }

  bool tooLarge() const { return tooLarge_; }
  std::uint64_t end() const { return end_; }
  std::uint64_t stored(unsigned segment) const { return stored_[segment]; }

 private:
  PackedImageSink& sink_;
  std::uint64_t end_ = kImageHeaderSize;
  std::array<std::uint64_t, kSegmentCount> stored_{};
  bool tooLarge_ = false;
};

}  // namespace

ImagePacking packImage(const ImageHeaderBytes& header, std::span<const std::uint64_t, kSegmentCount> segmentSizes,
                       FrameSource& source, const CompressOptions& options, unsigned threads, PackedImageSink& sink) {
  ImagePacking packing;
  // Checked up front so that the sizes can be narrowed to 32 bits in the entries below, and before
  // any compression work is spent.
  for (const std::uint64_t size : segmentSizes) {
    if (size > kMaxExpandedImageSize) {
      packing.refusal = ImageRefusal::tooLarge;
      return packing;
    }
  }
  StoredSizes stored(sink);
  const bool completed = compressSegments(segmentSizes, source, options, threads, stored);
  // Asked before completed is looked at, so that going over the limit is reported as a refusal and
  // not as a stop by the source or sink.
  if (stored.tooLarge()) {
    packing.refusal = ImageRefusal::tooLarge;
    return packing;
  }
  ImageHeaderBytes packed = header;
  // Streams lie back to back after the header: stored sizes 100, 50 and 20 put them at 0, 100 and
  // 150 past its end. This relies on the sink receiving them in index order.
  std::uint64_t offset = kImageHeaderSize;
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    writeSegmentEntry(packed.data(), i,
                      SegmentEntry{
                          .fileOffset = static_cast<std::uint32_t>(offset),
                          .size = static_cast<std::uint32_t>(segmentSizes[i]),
                          .storedSize = static_cast<std::uint32_t>(stored.stored(i)),
                      });
    offset += stored.stored(i);
  }
  // The short circuit keeps the header from being written after incomplete streams. A failed
  // header write counts as a stop too.
  packing.stopped = !completed || !sink.writeHeader(packed);
  packing.size = stored.end();
  return packing;
}

}  // namespace drux::pack
