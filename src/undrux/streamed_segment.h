// A segment decoded frame by frame, each frame's output written to OUT in pieces as its
// blocks are decoded: the run holds one frame's output instead of the whole segment, and
// the kernel copies bytes that were only just produced and are still in cache. The
// stream comes through a SegmentInput, which needs to hold no more than the frame being
// decoded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "segment_stream/decode_result.h"
#include "undrux/segment_buffer.h"
#include "undrux/segment_input.h"

namespace drux {

struct StreamedSegment {
  // Exactly what decompressSegment returns for the stream with a destination of `size`
  // bytes: the decoded size, or the error that stopped it.
  DecodeResult result;
  // errno of the first write OUT refused, 0 when every write went through. After a
  // refused write the segment is still decoded to its end (nothing more is written), so
  // that a damaged stream is reported as such whatever the output does.
  int writeErrno;
  // The input could not give bytes the decode needed (see SegmentInput::hold): the
  // segment was not decoded to its end and result is meaningless.
  bool inputFailed;
};

// Decodes the segment stream in `input`, announced to decode to `size` bytes, appending
// its frames to OUT at the file's position. `frames` is reused from segment to segment
// and grows to the largest frame met. Every frame is decoded with the stream's true
// remaining length, so that each result, errors included, is the one decompressSegment
// gives for the whole stream in memory.
StreamedSegment streamSegment(int out, SegmentInput* input, std::uint32_t size, SegmentBuffer* frames);

}  // namespace drux
