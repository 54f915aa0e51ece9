#include "undrux/streamed_segment.h"

#include <algorithm>
#include <cerrno>

#include "segment_stream/decoding_context.h"
#include "segment_stream/segment_stream.h"
#include "undrux/output_file.h"

namespace drux {
namespace {

// Decoded bytes are written once this many have gathered: few enough that they are still
// in the processor's cache when the kernel copies them, enough to keep system calls rare.
constexpr std::size_t kWritePiece = std::size_t{64} << 10;

// The frame being decoded and how much of it OUT has.
struct FrameWriter {
  int out;
  std::size_t flushed;  // bytes of the current frame written
  int writeErrno;       // the first refused write's errno, 0 while all went through
};

void writeUpTo(FrameWriter* writer, const std::uint8_t* frameOutput, std::size_t written) {
  const std::size_t length = written - writer->flushed;
  if (writer->writeErrno == 0 && !appendToOutput(writer->out, frameOutput + writer->flushed, length)) {
    writer->writeErrno = errno != 0 ? errno : EIO;
  }
  writer->flushed = written;
}

void writeGatheredPiece(void* observer, const std::uint8_t* frameOutput, std::size_t written) {
  auto* writer = static_cast<FrameWriter*>(observer);
  if (written - writer->flushed >= kWritePiece) writeUpTo(writer, frameOutput, written);
}

struct ContextOwner {
  DecodingContext* dctx = createDecodingContext();
  ~ContextOwner() { freeDecodingContext(dctx); }
  ContextOwner() = default;
  ContextOwner(const ContextOwner&) = delete;
  ContextOwner& operator=(const ContextOwner&) = delete;
};

}  // namespace

StreamedSegment streamSegment(int out, SegmentInput* input, std::uint32_t size, SegmentBuffer* frames) {
  const ContextOwner context;
  if (context.dctx == nullptr) {
    return {.result = makeError(ErrorCode::memoryAllocation), .writeErrno = 0, .inputFailed = false};
  }
  FrameWriter writer{.out = out, .flushed = 0, .writeErrno = 0};
  context.dctx->blockDecoded = &writeGatheredPiece;
  context.dctx->blockObserver = &writer;
  const auto ended = [&writer](DecodeResult result) {
    return StreamedSegment{.result = result, .writeErrno = writer.writeErrno, .inputFailed = false};
  };
  const auto inputFailed = [&writer] {
    return StreamedSegment{.result = 0, .writeErrno = writer.writeErrno, .inputFailed = true};
  };

  SegmentCursor cursor{.next = input->at(), .remaining = input->remaining(), .frameDecoded = false};
  std::size_t produced = 0;
  for (;;) {
    if (!input->hold(kStreamStepBytes)) return inputFailed();
    cursor.next = input->at();
    cursor.remaining = input->remaining();
    const StreamStep step = nextStreamStep(cursor);
    if (step.kind == StreamStep::Kind::end) return ended(isError(step.end) ? step.end : produced);
    if (step.kind == StreamStep::Kind::skip) {
      input->advance(step.skipLength);
      continue;
    }

    // Every byte the frame's decode reads, in memory before it starts.
    while (input->held() < cursor.remaining) {
      const std::size_t needed = frameBytesNeeded(cursor, input->held());
      if (needed <= input->held()) break;
      if (!input->hold(needed)) return inputFailed();
      cursor.next = input->at();
    }

    // The room the segment has left, cut to what the frame can touch: the decode then
    // goes exactly as it would inside a buffer of the whole segment.
    const std::size_t room = size - produced;
    const auto capacity = static_cast<std::size_t>(std::min<std::uint64_t>(room, frameReach(cursor)));
    // Without a buffer the frame is still decoded, into no destination: any block that
    // would write fails.
    std::uint8_t* const dst = segmentDestination(frames, capacity);
    writer.flushed = 0;
    const std::size_t frameStart = cursor.remaining;
    const DecodeResult frameSize = decodeFrameAt(context.dctx, &cursor, dst, capacity);
    if (isError(frameSize)) return ended(frameSize);
    writeUpTo(&writer, dst, static_cast<std::size_t>(frameSize));
    produced += static_cast<std::size_t>(frameSize);
    input->advance(frameStart - cursor.remaining);
  }
}

}  // namespace drux
