// SPDX-License-Identifier: MIT
#include "undrux/image_expansion.h"

#include <cstring>

#include "segment_stream/segment_stream.h"
#include "undrux/image_header.h"

namespace drux {

DecodeResult checkedExpandedSize(const std::uint8_t* packed, std::size_t packedSize) {
  if (packedSize < kImageHeaderSize) return makeError(ErrorCode::notAnImage);
  const std::uint64_t size = expandedImageSize(packed);
  if (!expandable(size)) return makeError(ErrorCode::imageTooLarge);
  return size;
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
    const SegmentEntry entry = readSegmentEntry(packed, i);
    if (!storedInside(entry, packedSize)) return {.result = makeError(ErrorCode::srcSizeWrong), .failedSegment = i};
    const DecodeResult result =
        decompressSegment(dst + runningOffset, entry.size, packed + entry.fileOffset, entry.storedSize);
    if (isError(result)) return {.result = result, .failedSegment = i};
    if (result != entry.size)
      return {.result = makeError(ErrorCode::segmentSizeWrong),
              .failedSegment = i,
              .decodedSize = static_cast<std::size_t>(result)};
    recordSegment(&header, i, runningOffset, entry.size);
    runningOffset += entry.size;
  }
  finishHeader(&header);
  std::memcpy(dst, header.bytes, kImageHeaderSize);
  return {.result = runningOffset};
}

}  // namespace drux
