// undrux PACKED OUT: expands a packed image. Each of the three segment streams is decoded
// and appended to OUT after a provisional copy of the header; the header is rewritten at
// the end to describe the plainly stored segments. Into a regular file each frame's
// output is written as it is decoded, and a segment that fails is cut off again; anything
// else as OUT gets each segment whole, decoded into a buffer of its announced size, so
// that it never receives part of a segment that fails.
//
// Exit status: 0 written in full, 2 wrong argument count, 3 PACKED cannot be opened,
// 4 PACKED cannot be read whole, 5 OUT cannot be opened, 6 a segment failed,
// 7 writing OUT failed, 8 PACKED is not an image this tool can expand.

#include "undrux/expansion_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "segment_stream/segment_stream.h"
#include "undrux/image_header.h"
#include "undrux/input_image.h"
#include "undrux/output_file.h"
#include "undrux/segment_buffer.h"
#include "undrux/streamed_segment.h"

namespace drux {
namespace {

// What a run holds that a failure path leaves to process exit: the input image (kept
// even on success), the segment or frame buffer and the output file. Static storage
// keeps them reachable until then, so that a leak checker does not report them, and lets
// a repeated in-process run release them.
struct RunResources {
  InputImage input{nullptr, 0};
  SegmentBuffer buffer{nullptr, 0};
  int out = -1;
};
RunResources held;

int writeFailed(std::FILE* failures, const char* outPath, int savedErrno) {
  std::fprintf(failures, "undrux: cannot write %s: %s\n", outPath,
               std::strerror(savedErrno != 0 ? savedErrno : EIO));
  return kExitWriteFailed;
}

int segmentFailed(std::FILE* failures, unsigned i, DecodeResult result) {
  std::fprintf(failures, "segment %d failed: %s\n", static_cast<int>(i), resultName(result));
  return kExitSegmentFailed;
}

// Whether OUT can take each frame's output as it is decoded: only a file that can be cut back to
// where a failing segment began. The header is all it holds yet, so cutting it there
// changes nothing.
bool takesFramesAsDecoded(int out) {
  struct stat status;
  return ::fstat(out, &status) == 0 && S_ISREG(status.st_mode) &&
         ::ftruncate(out, static_cast<off_t>(kImageHeaderSize)) == 0;
}

// Decodes the segment into one buffer of its announced size and writes it whole.
DecodeResult writeWholeSegment(int out, const SegmentEntry& entry, const std::uint8_t* stream, int* writeErrno) {
  // Without a buffer the segment is still decoded, into no destination: any block that
  // would write fails, and a stream that writes nothing fails the size comparison.
  std::uint8_t* const segment = segmentDestination(&held.buffer, entry.size);
  const DecodeResult result = decompressSegment(segment, entry.size, stream, entry.storedSize);
  if (result == entry.size && !appendToOutput(out, segment, entry.size)) *writeErrno = errno != 0 ? errno : EIO;
  return result;
}

}  // namespace

void releaseAbandonedRun() {
  releaseInputImage(&held.input);
  freeSegmentBuffer(&held.buffer);
  if (held.out >= 0) ::close(held.out);
  held.out = -1;
}

int runExpansion(int argc, char** argv, std::FILE* messages, std::FILE* failures) {
  if (argc != 3) return kExitUsage;
  const char* inPath = argv[1];
  const char* outPath = argv[2];

  switch (loadInputImage(inPath, &held.input)) {
    case InputStatus::cannotOpen:
      return kExitCannotOpenInput;
    case InputStatus::cannotRead:
      return kExitCannotReadInput;
    case InputStatus::ok:
      break;
  }
  const std::uint8_t* const input = held.input.bytes;
  const std::size_t inputSize = held.input.size;

  if (inputSize < kImageHeaderSize) {
    std::fprintf(failures, "undrux: %s is %zu bytes, shorter than the %zu-byte image header\n", inPath,
                 inputSize, kImageHeaderSize);
    return kExitNotAnImage;
  }

  ImageHeader header;
  std::memcpy(header.bytes, input, kImageHeaderSize);

  // Refuse before creating OUT an image whose offsets would wrap past 32 bits.
  const std::uint64_t expandedSize = expandedImageSize(input);
  if (!expandable(expandedSize)) {
    std::fprintf(failures, "undrux: %s\n", notExpandableMessage(expandedSize).c_str());
    return kExitNotAnImage;
  }

  // The whole input is in memory by now, so OUT may be PACKED itself (by the same path
  // or through a link): truncating it takes nothing from the run.
  held.out = openOutputFile(outPath);
  const int out = held.out;
  if (out < 0) return kExitCannotOpenOutput;

  // Provisional header, exactly as read: a run that fails or is killed part way leaves it
  // like this.
  if (!appendToOutput(out, header.bytes, kImageHeaderSize)) return writeFailed(failures, outPath, errno);

  const bool streaming = takesFramesAsDecoded(out);
  if (!streaming) {
    // One buffer for every segment (see segment_buffer.h).
    std::size_t largestSegment = 0;
    for (unsigned i = 0; i < kSegmentCount; ++i) {
      largestSegment = std::max<std::size_t>(largestSegment, readSegmentEntry(input, i).size);
    }
    held.buffer = allocateSegmentBuffer(largestSegment);
  }

  std::uint32_t runningOffset = kImageHeaderSize;
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    const SegmentEntry entry = readSegmentEntry(input, i);
    if (!storedInside(entry, inputSize)) return segmentFailed(failures, i, makeError(ErrorCode::srcSizeWrong));

    const std::uint8_t* const stream = input + entry.fileOffset;
    int writeErrno = 0;
    DecodeResult result = 0;
    if (streaming) {
      const StreamedSegment streamed = streamSegment(out, stream, entry.storedSize, entry.size, &held.buffer);
      result = streamed.result;
      writeErrno = streamed.writeErrno;
      // The frames written before the failure go again: OUT ends where the segment began.
      // Should the file refuse even that, the failure is still the segment's.
      if (result != entry.size) (void)::ftruncate(out, static_cast<off_t>(runningOffset));
    } else {
      result = writeWholeSegment(out, entry, stream, &writeErrno);
    }
    if (result != entry.size) return segmentFailed(failures, i, result);
    if (writeErrno != 0) return writeFailed(failures, outPath, writeErrno);
    recordSegment(&header, i, runningOffset, entry.size);
    runningOffset += entry.size;
  }

  freeSegmentBuffer(&held.buffer);

  finishHeader(&header);
  // A pipe as OUT fails here, after the data: the header cannot be written back.
  if (!overwriteOutput(out, header.bytes, kImageHeaderSize, 0)) return writeFailed(failures, outPath, errno);
  // Some file systems (NFS among them) report a failed write only when the file is closed.
  held.out = -1;
  if (::close(out) != 0) return writeFailed(failures, outPath, errno);

  std::fprintf(messages, "ok %u bytes\n", static_cast<unsigned>(runningOffset));
  return kExitOk;
}

}  // namespace drux
