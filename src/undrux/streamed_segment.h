// A segment decoded frame by frame, each frame's output written to OUT in pieces as its
// blocks are decoded: the run holds one frame's output instead of the whole segment, and
// the kernel copies bytes that were only just produced and are still in cache.
#pragma once

#include <cstddef>
#include <cstdint>

#include "segment_stream/decode_result.h"
#include "undrux/segment_buffer.h"

namespace drux {

struct StreamedSegment {
  // Exactly what decompressSegment returns for the stream with a destination of `size`
  // bytes: the decoded size, or the error that stopped it.
  DecodeResult result;
  // errno of the first write OUT refused, 0 when every write went through. After a
  // refused write the segment is still decoded to its end (nothing more is written), so
  // that a damaged stream is reported as such whatever the output does.
  int writeErrno;
};

// Decodes the segment stream [stream, stream + storedSize), announced to decode to `size`
// bytes, appending its frames to OUT at the file's position. `frames` is reused from
// segment to segment and grows to the largest frame met.
StreamedSegment streamSegment(int out, const std::uint8_t* stream, std::size_t storedSize, std::uint32_t size,
                              SegmentBuffer* frames);

}  // namespace drux
