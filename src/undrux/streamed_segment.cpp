#include "undrux/streamed_segment.h"

#include <algorithm>
#include <cerrno>

#include "segment_stream/decoding_context.h"
#include "segment_stream/segment_stream.h"
#include "undrux/output_file.h"

namespace drux {
namespace {

struct ContextOwner {
  DecodingContext* dctx = createDecodingContext();
  ~ContextOwner() { freeDecodingContext(dctx); }
  ContextOwner() = default;
  ContextOwner(const ContextOwner&) = delete;
  ContextOwner& operator=(const ContextOwner&) = delete;
};

}  // namespace

StreamedSegment streamSegment(int out, const std::uint8_t* stream, std::size_t storedSize, std::uint32_t size,
                              SegmentBuffer* frames) {
  const ContextOwner context;
  if (context.dctx == nullptr) return {.result = makeError(ErrorCode::memoryAllocation), .writeErrno = 0};

  SegmentCursor cursor{.next = stream, .remaining = storedSize, .frameDecoded = false};
  std::size_t produced = 0;
  int writeErrno = 0;
  DecodeResult end = 0;
  while (advanceToFrame(&cursor, &end)) {
    // The room the segment has left, cut to what the frame can touch: the decode then
    // goes exactly as it would inside a buffer of the whole segment.
    const std::size_t room = size - produced;
    const auto capacity = static_cast<std::size_t>(std::min<std::uint64_t>(room, frameReach(cursor)));
    // Without a buffer the frame is still decoded, into no destination: any block that
    // would write fails.
    std::uint8_t* const dst = segmentDestination(frames, capacity);
    const DecodeResult frameSize = decodeFrameAt(context.dctx, &cursor, dst, capacity);
    if (isError(frameSize)) return {.result = frameSize, .writeErrno = writeErrno};
    if (writeErrno == 0 && !appendToOutput(out, dst, static_cast<std::size_t>(frameSize))) {
      writeErrno = errno != 0 ? errno : EIO;
    }
    produced += static_cast<std::size_t>(frameSize);
  }
  if (isError(end)) return {.result = end, .writeErrno = writeErrno};
  return {.result = produced, .writeErrno = writeErrno};
}

}  // namespace drux
