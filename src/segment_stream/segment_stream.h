// The frame layer: a segment stream is a sequence of frames (magic "DRUX") and skippable
// frames, decoded in one call straight into the caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "segment_stream/decode_result.h"
#include "segment_stream/decoding_context.h"
#include "segment_stream/frame_format.h"

namespace drux {

// Decodes a whole segment stream into dst (which may be null; dstCapacity still counts
// as the capacity). Returns the bytes written or an error.
DecodeResult decompressSegment(void* dst, std::size_t dstCapacity, const void* src, std::size_t srcSize);

// Decodes one regular frame at *srcPtr, writing at dst (capacity dstCapacity), and moves
// *srcPtr / *srcSizePtr past the frame. Returns the frame's decoded size or an error.
DecodeResult decompressFrame(DecodingContext* dctx, std::uint8_t* dst, std::size_t dstCapacity,
                             const std::uint8_t** srcPtr, std::size_t* srcSizePtr);

// Reads and checks a frame header. Returns the header's size or an error.
DecodeResult getFrameHeader(FrameHeader* header, const void* src, std::size_t srcSize);

}  // namespace drux
