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

// A segment stream decoded one frame at a time, for a caller that hands each frame's
// output on before decoding the next and so never holds the whole segment.
// decompressSegment is built on the same steps, so both apply the same rules.
struct SegmentCursor {
  const std::uint8_t* next;  // the rest of the stream
  std::size_t remaining;
  bool frameDecoded;  // a regular frame has been decoded: bytes that start no frame now
                      // mean a truncated or padded stream
};

// What the bytes at the cursor are: a regular frame, a skippable frame to move past, or
// the end of the stream (clean or not).
struct StreamStep {
  enum class Kind { frame, skip, end };
  Kind kind;
  std::size_t skipLength;  // for skip: the whole skippable frame, header included
  DecodeResult end;        // for end: 0 for a clean end, or the error
};

// The most bytes nextStreamStep reads at the cursor.
inline constexpr std::size_t kStreamStepBytes = kSkippableHeaderSize;

// One step of advanceToFrame: reads only the first min(cursor.remaining,
// kStreamStepBytes) bytes at the cursor, so that a caller holding the stream a piece at
// a time can skip a skippable frame without having its content.
StreamStep nextStreamStep(const SegmentCursor& cursor);

// Moves past skippable frames. True when a regular frame begins at the cursor; false
// when the stream ends, with *end set to 0 for a clean end or to the error.
bool advanceToFrame(SegmentCursor* cursor, DecodeResult* end);

// Decodes the regular frame at the cursor into dst (capacity dstCapacity) and moves past
// it. Returns the frame's decoded size or an error.
DecodeResult decodeFrameAt(DecodingContext* dctx, SegmentCursor* cursor, std::uint8_t* dst, std::size_t dstCapacity);

// How many bytes past dst decoding the frame at the cursor may touch, found from its
// block headers. Decoding it with capacity min(c, frameReach()) gives exactly the result
// and the bytes that capacity c gives, while writing nothing past that.
std::uint64_t frameReach(const SegmentCursor& cursor);

// For a caller that holds only the first `available` bytes at the cursor (the stream
// itself goes on for cursor.remaining): how many bytes from the cursor decodeFrameAt and
// frameReach read for the regular frame there, at most cursor.remaining. Every block
// header and block is counted, as both walk them, and the checksum after the last block;
// a frame that fails part way needs only the bytes up to its failure. An answer beyond
// `available` means that the walk stopped for want of bytes: hold that many and ask
// again, and the walk goes further.
std::size_t frameBytesNeeded(const SegmentCursor& cursor, std::size_t available);

// Reads and checks a frame header. Returns the header's size or an error.
DecodeResult getFrameHeader(FrameHeader* header, const void* src, std::size_t srcSize);

}  // namespace drux
