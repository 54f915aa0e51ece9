// SPDX-License-Identifier: MIT
// Whole images through the C interface: expanding as undrux does, into the caller's
// buffer instead of a file, and packing as drux does.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "api/api_result.h"
#include "api/packing_choices.h"
#include "drux/drux.h"
#include "pack/block/compression_level.h"
#include "pack/frame/image_packer.h"
#include "undrux/image_expansion.h"
#include "undrux/image_header.h"

namespace drux::api {
namespace {

static_assert(DRUX_IMAGE_HEADER_SIZE == kImageHeaderSize && DRUX_SEGMENT_COUNT == kSegmentCount);
// drux_expand_image presets the caller's variable with the public constant and the expansion later
// overwrites it with the internal one, so C callers can compare against one value only while the
// two are equal.
static_assert(DRUX_NO_SEGMENT == kNoFailedSegment);

// The expanded size of the image at packed, or the error that refuses it before any
// segment is looked at.
std::uint64_t expandedSizeOrError(const void* packed, std::size_t packedSize) {
  // Errors leave here in the decoder's 64-bit form, not as a negated size_t; expandImage
  // translates them with fromDecodeResult. A null pointer with size 0 passes this test and is left
  // to checkedExpandedSize.
  if (missingSource(packed, packedSize)) return makeError(ErrorCode::srcBufferWrong);
  return checkedExpandedSize(static_cast<const std::uint8_t*>(packed), packedSize);
}

std::size_t expandImage(std::uint8_t* dst, std::size_t dstCapacity, const std::uint8_t* input, std::size_t inputSize,
                        unsigned* failedSegment) {
  // Computed only for its error: a refused image is reported ahead of a null destination, and the
  // size itself is not used further.
  const std::uint64_t expandedSize = expandedSizeOrError(input, inputSize);
  if (isError(expandedSize)) return fromDecodeResult(expandedSize);
  if (missingDestination(dst, dstCapacity)) return errorResult(ErrorCode::dstBufferNull);
  // The qualified name is needed, because the plain one would find this function. The failed
  // segment is stored before the result is looked at, so it is passed on for errors too; the
  // returns above leave the preset value.
  const ImageExpansion expansion = drux::expandImage(dst, dstCapacity, input, inputSize);
  *failedSegment = expansion.failedSegment;
  return fromDecodeResult(expansion.result);
}

// Maps the packer's reasons for refusing an image to public codes. Callers test for none first, so
// noError is not returned to C as an error.
ErrorCode refusalError(pack::ImageRefusal refusal) {
  switch (refusal) {
    case pack::ImageRefusal::tooShort:
      return ErrorCode::notAnImage;
    case pack::ImageRefusal::notExpanded:
      return ErrorCode::notExpanded;
    case pack::ImageRefusal::outsideImage:
      return ErrorCode::srcSizeWrong;
    case pack::ImageRefusal::tooLarge:
      return ErrorCode::imageTooLarge;
    case pack::ImageRefusal::none:
      break;
  }
  return ErrorCode::noError;
}

std::size_t packImageBound(const void* image, std::size_t imageSize) {
  if (missingSource(image, imageSize)) return errorResult(ErrorCode::srcBufferWrong);
  const pack::ExpandedSegments found =
      pack::findExpandedSegments(pack::ByteView(static_cast<const std::uint8_t*>(image), imageSize));
  if (found.refusal != pack::ImageRefusal::none) return errorResult(refusalError(found.refusal));
  std::size_t bound = kImageHeaderSize;
  for (const pack::ByteView segment : found.segments) {
    const std::size_t segmentBound = compressBound(segment.size());
    // compressBound gives 0 for a segment above half the size_t range; an empty segment still
    // counts 0 + 3 + 32 = 35. Comparing with the space left under SIZE_MAX avoids a sum that
    // wraps. The caller sees 0 when no bound can be expressed.
    if (segmentBound == 0 || segmentBound > SIZE_MAX - bound) return 0;
    bound += segmentBound;
  }
  return bound;
}

// The packed image straight into the caller's buffer. Once the buffer is full the rest is
// only counted: the packing goes on to the end, so that an image too large for 32-bit
// offsets is told apart from a buffer too small for it.
class PackedInBuffer final : public pack::PackedImageSink {
 public:
  PackedInBuffer(std::uint8_t* dst, std::size_t capacity) : dst_(dst), capacity_(capacity) {}
  bool appendStreams(pack::ByteView bytes) override {
    // The first test keeps the subtraction from wrapping once end_ has passed the capacity. With
    // capacity 1000 and end_ 990, a 20-byte piece is dropped whole and end_ becomes 1010; since
    // end_ never shrinks, no later, smaller piece is copied behind the gap.
    if (end_ <= capacity_ && bytes.size() <= capacity_ - end_) std::copy(bytes.begin(), bytes.end(), dst_ + end_);
    end_ += bytes.size();
    return true;
  }
  bool writeHeader(const pack::ImageHeaderBytes& header) override {
    // end_ starts at the header's size, so fitting also proves there is room for the header, and a
    // null destination with capacity 0 is never written.
    if (fits()) std::copy(header.begin(), header.end(), dst_);
    return true;
  }
  bool fits() const { return end_ <= capacity_; }

 private:
  std::uint8_t* dst_;
  std::size_t capacity_;
  // Streams start behind the space kept for the header. The count is 64 bits wide so that it can
  // run on past any 32-bit limit.
  std::uint64_t end_ = kImageHeaderSize;
};

std::size_t packImage(void* dst, std::size_t dstCapacity, const void* image, std::size_t imageSize, int level,
                      unsigned threads) {
  if (!validLevel(level)) return errorResult(ErrorCode::levelOutOfRange);
  if (missingSource(image, imageSize)) return errorResult(ErrorCode::srcBufferWrong);
  if (missingDestination(dst, dstCapacity)) return errorResult(ErrorCode::dstBufferNull);
  const pack::ByteView view(static_cast<const std::uint8_t*>(image), imageSize);
  const pack::ExpandedSegments found = pack::findExpandedSegments(view);
  if (found.refusal != pack::ImageRefusal::none) return errorResult(refusalError(found.refusal));

  pack::ImageHeaderBytes header;
  // Relies on the refusal test above having turned away images too short to hold a header.
  std::memcpy(header.data(), view.data(), kImageHeaderSize);
  std::array<std::uint64_t, kSegmentCount> sizes{};
  for (unsigned i = 0; i < kSegmentCount; ++i) sizes[i] = found.segments[i].size();
  pack::SegmentsInMemory source(found.segments);
  PackedInBuffer sink(static_cast<std::uint8_t*>(dst), dstCapacity);
  const pack::ImagePacking packed =
      pack::packImage(header, sizes, source, pack::optionsForLevel(level), threadCountFor(threads), sink);
  // The packer's refusal is tested before the fit, so an image that can't be packed at all is not
  // reported as a small buffer. When only the fit fails, the buffer may already hold some streams,
  // but no header.
  if (packed.refusal != pack::ImageRefusal::none) return errorResult(refusalError(packed.refusal));
  if (!sink.fits()) return errorResult(ErrorCode::dstSizeTooSmall);
  return static_cast<std::size_t>(packed.size);
}

}  // namespace
}  // namespace drux::api

extern "C" {

unsigned long long drux_expanded_image_size(const void* packed, size_t packed_size) {
  return drux::api::expandedSizeOrError(packed, packed_size);
}

size_t drux_expand_image(void* dst, size_t dst_capacity, const void* packed, size_t packed_size,
                         unsigned* failed_segment) {
  unsigned ignored = DRUX_NO_SEGMENT;
  // A null failed_segment is redirected to a local, so the code below can store through the
  // pointer without testing it. Presetting it covers errors found before any segment is expanded.
  unsigned* const failed = failed_segment != nullptr ? failed_segment : &ignored;
  *failed = DRUX_NO_SEGMENT;
  return drux::api::guarded([&] {
    return drux::api::expandImage(static_cast<std::uint8_t*>(dst), dst_capacity,
                                  static_cast<const std::uint8_t*>(packed), packed_size, failed);
  });
}

size_t drux_pack_image_bound(const void* image, size_t image_size) {
  return drux::api::guarded([&] { return drux::api::packImageBound(image, image_size); });
}

size_t drux_pack_image(void* dst, size_t dst_capacity, const void* image, size_t image_size, int level,
                       unsigned threads) {
  // An exception from the packer becomes an error value here, and the destination may by then hold
  // part of the streams.
  return drux::api::guarded([&] { return drux::api::packImage(dst, dst_capacity, image, image_size, level, threads); });
}

}  // extern "C"
