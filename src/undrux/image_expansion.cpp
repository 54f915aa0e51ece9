// SPDX-License-Identifier: MIT
#include "undrux/image_expansion.h"

#include <cstring>

#include "segment_stream/segment_stream.h"
#include "undrux/image_header.h"

namespace drux {

// Expands a packed image held in memory into the caller's buffer. expandImage has the total size
// checked first, then has expandSegment decode the segments in index order, each placed right
// behind the one before. Errors travel in the same DecodeResult as sizes, so a result has to pass
// isError before it is used as a size.
DecodeResult checkedExpandedSize(const std::uint8_t* packed, std::size_t packedSize) {
  if (packedSize < kImageHeaderSize) return makeError(ErrorCode::notAnImage);
  const std::uint64_t size = expandedImageSize(packed);
  if (!expandable(size)) return makeError(ErrorCode::imageTooLarge);
  return size;
}

ImageExpansion expandSegment(std::uint8_t* dst, const std::uint8_t* packed, std::size_t packedSize, unsigned i) {
  const SegmentEntry entry = readSegmentEntry(packed, i);
  // Has to come before packed + entry.fileOffset is formed: in a 340-byte image, offset 300 with
  // 50 stored bytes fails, as only 40 remain.
  if (!storedInside(entry, packedSize)) return {.result = makeError(ErrorCode::srcSizeWrong), .failedSegment = i};
  const DecodeResult result = decompressSegment(dst, entry.size, packed + entry.fileOffset, entry.storedSize);
  if (isError(result)) return {.result = result, .failedSegment = i};
  // A stream can decode without error and still end short of entry.size, which is also the
  // capacity it was given.
  if (result != entry.size)
    return {.result = makeError(ErrorCode::segmentSizeWrong),
            .failedSegment = i,
            .decodedSize = static_cast<std::size_t>(result)};
  return {.result = result};
}

ImageExpansion expandImage(std::uint8_t* dst, std::size_t dstCapacity, const std::uint8_t* packed,
                           std::size_t packedSize) {
  const DecodeResult expandedSize = checkedExpandedSize(packed, packedSize);
  if (isError(expandedSize)) return {.result = expandedSize};
  if (expandedSize > dstCapacity) return {.result = makeError(ErrorCode::dstSizeTooSmall)};

  ImageHeader header;
  std::memcpy(header.bytes, packed, kImageHeaderSize);
  std::uint32_t runningOffset = kImageHeaderSize;
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    // The capacity check above covers the sum of all segment sizes, so each segment has its full
    // room here.
    const ImageExpansion segment = expandSegment(dst + runningOffset, packed, packedSize, i);
    if (isError(segment.result)) return segment;
    const auto size = static_cast<std::uint32_t>(segment.result);
    recordSegment(&header, i, runningOffset, size);
    // Cannot wrap, since checkedExpandedSize bounded the total. Sizes 100, 50 and 10 give offsets
    // 256, 356 and 406, and a result of 416.
    runningOffset += size;
  }
  finishHeader(&header);
  std::memcpy(dst, header.bytes, kImageHeaderSize);
  return {.result = runningOffset};
}

}  // namespace drux
