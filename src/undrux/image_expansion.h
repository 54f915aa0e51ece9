// SPDX-License-Identifier: MIT
// A whole image expanded in memory by the rules the undrux run applies as it writes its
// output file: the header's limits first, then each segment's stored range, its stream
// and its decoded size. The C interface and `drux -t` both expand images through here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "segment_stream/decode_result.h"

namespace drux {

// failedSegment when the failure belongs to no segment.
inline constexpr unsigned kNoFailedSegment = ~0u;

struct ImageExpansion {
  DecodeResult result = 0;                    // the expanded size, or the error that stopped it
  unsigned failedSegment = kNoFailedSegment;  // the segment that failed, if one did
  // With segmentSizeWrong: the size the failed segment decoded to, for a message that
  // sets it beside the header's.
  std::size_t decodedSize = 0;
};

// The size expanding the image at packed gives, or notAnImage when it is shorter than
// the header, or imageTooLarge when that size needs offsets beyond 32 bits. Reads the
// header only.
DecodeResult checkedExpandedSize(const std::uint8_t* packed, std::size_t packedSize);

// Decodes segment i (0, 1 or 2) of the packed image into dst, which has room for the
// segment's size: its stored range must lie inside the image, its stream must decode, and
// to exactly the size the header gives. On success the result is that size.
ImageExpansion expandSegment(std::uint8_t* dst, const std::uint8_t* packed, std::size_t packedSize, unsigned i);

// Writes exactly the bytes undrux writes for the packed image: the header rewritten to
// describe plainly stored segments, then the three segments. dst must hold the
// checkedExpandedSize() bytes (dstSizeTooSmall otherwise); after a failure it holds
// unspecified bytes.
ImageExpansion expandImage(std::uint8_t* dst, std::size_t dstCapacity, const std::uint8_t* packed,
                           std::size_t packedSize);

}  // namespace drux
