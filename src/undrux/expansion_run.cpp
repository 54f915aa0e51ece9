// undrux PACKED OUT: expands a packed image. Each of the three segment streams is decoded
// and appended to OUT after a provisional copy of the header; the header is rewritten at
// the end to describe the plainly stored segments.
//
// Input. Only PACKED's header and length are needed to refuse an image that is not one,
// so nothing more is read before OUT is opened. A regular PACKED is then read a frame at
// a time (segment_input.h): one buffer of about the largest frame's stored bytes serves
// the whole run, whatever the size of the image. It is read whole into memory instead
// (input_image.h) where that cannot work or is not safe: a PACKED that is not a regular
// file (a pipe, a device) is read to its end before anything else; one that is OUT
// itself (by the same path or a link) is read before OUT is emptied, which is why OUT is
// opened without truncating it and emptied only once that is known; and one expanded
// into anything but a regular file, which takes whole segments decoded in memory.
//
// Output. Into a regular file each frame's output is written as it is decoded, and a
// segment that fails is cut off again; anything else as OUT gets each segment whole,
// decoded into a buffer of its announced size, so that it never receives part of a
// segment that fails.
//
// Exit status: 0 written in full, 2 wrong argument count, 3 PACKED cannot be opened,
// 4 PACKED cannot be read in full (it shrank or a read failed; once OUT exists this is
// said on stderr and OUT is cut back to where the segment being read began), 5 OUT
// cannot be opened, 6 a segment failed, 7 writing OUT failed, 8 PACKED is not an image
// this tool can expand.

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

// What a run holds that a failure path leaves to process exit: PACKED and the input read
// from it (a whole image is kept even on success), the segment or frame buffer and the
// output file. Static storage keeps them reachable until then, so that a leak checker
// does not report them, and lets a repeated in-process run release them.
struct RunResources {
  int packed = -1;
  InputImage input{nullptr, 0};
  InputWindow window;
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

// PACKED could not give bytes the run needed (it shrank, or a read failed) after OUT was
// created: said on stderr, since a partial OUT is left behind.
int inputFailed(std::FILE* failures, const char* inPath, int readErrno) {
  if (readErrno == 0) {
    std::fprintf(failures, "undrux: %s changed while it was read\n", inPath);
  } else {
    std::fprintf(failures, "undrux: cannot read %s: %s\n", inPath, std::strerror(readErrno));
  }
  return kExitCannotReadInput;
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
  freeInputWindow(&held.window);
  freeSegmentBuffer(&held.buffer);
  if (held.out >= 0) ::close(held.out);
  held.out = -1;
  if (held.packed >= 0) ::close(held.packed);
  held.packed = -1;
}

int runExpansion(int argc, char** argv, std::FILE* messages, std::FILE* failures,
                 const ExpansionSettings& settings) {
  if (argc != 3) return kExitUsage;
  const char* inPath = argv[1];
  const char* outPath = argv[2];

  PackedFile packed;
  if (!openPackedFile(inPath, &packed)) return kExitCannotOpenInput;
  held.packed = packed.fd;
  // The image in memory when it is read whole; otherwise segments are read a frame at a time.
  InputImage& whole = held.input;
  whole = InputImage{nullptr, 0};
  // A regular file is taken at its length when opened: bytes appended later are not
  // read. Anything else is read to its end now, as it cannot be read again.
  if (!packed.regular && !loadInputImage(packed, &whole)) return kExitCannotReadInput;
  const std::size_t inputSize = packed.regular ? static_cast<std::size_t>(packed.length) : whole.size;

  if (inputSize < kImageHeaderSize) {
    std::fprintf(failures, "undrux: %s is %zu bytes, shorter than the %zu-byte image header\n", inPath,
                 inputSize, kImageHeaderSize);
    return kExitNotAnImage;
  }

  ImageHeader header;
  int readErrno = 0;
  if (!packed.regular) {
    std::memcpy(header.bytes, whole.bytes, kImageHeaderSize);
  } else if (!readPackedBytes(packed.fd, header.bytes, kImageHeaderSize, 0, &readErrno)) {
    return kExitCannotReadInput;
  }

  // Refuse before creating OUT an image whose offsets would wrap past 32 bits.
  const std::uint64_t expandedSize = expandedImageSize(header.bytes);
  if (!expandable(expandedSize)) {
    std::fprintf(failures, "undrux: %s\n", notExpandableMessage(expandedSize).c_str());
    return kExitNotAnImage;
  }

  held.out = openOutputFile(outPath);
  const int out = held.out;
  if (out < 0) return kExitCannotOpenOutput;
  struct stat outStatus;
  // A regular file can take each frame's output as it is decoded, since it can be cut
  // back to where a failing segment began.
  const bool streaming = ::fstat(out, &outStatus) == 0 && S_ISREG(outStatus.st_mode);
  const bool outIsPacked = streaming && packed.regular && outStatus.st_dev == packed.device &&
                           outStatus.st_ino == packed.inode;
  // Emptying OUT takes nothing from a run that holds the whole image already.
  const bool readWhole = packed.regular && (!streaming || outIsPacked);
  if (readWhole && !loadInputImage(packed, &whole)) return kExitCannotReadInput;
  // What O_TRUNC would have done when opening; a pipe or a device is never truncated. An
  // empty OUT (one just created) is left alone: some file systems (ext4) take a file cut
  // to nothing for one being replaced and flush all of its data when it is closed.
  if (streaming && outStatus.st_size > 0 && ::ftruncate(out, 0) != 0) return kExitCannotOpenOutput;

  // Provisional header, exactly as read: a run that fails or is killed part way leaves it
  // like this.
  if (!appendToOutput(out, header.bytes, kImageHeaderSize)) return writeFailed(failures, outPath, errno);

  if (!streaming) {
    // One buffer for every segment (see segment_buffer.h).
    std::size_t largestSegment = 0;
    for (unsigned i = 0; i < kSegmentCount; ++i) {
      largestSegment = std::max<std::size_t>(largestSegment, readSegmentEntry(header.bytes, i).size);
    }
    held.buffer = allocateSegmentBuffer(largestSegment);
  }

  if (streaming && whole.bytes == nullptr) {
    // Room for any segment's stream, of which the frames touch only as much as they use.
    std::size_t largestStream = 0;
    for (unsigned i = 0; i < kSegmentCount; ++i) {
      const SegmentEntry entry = readSegmentEntry(header.bytes, i);
      if (storedInside(entry, inputSize)) largestStream = std::max<std::size_t>(largestStream, entry.storedSize);
    }
    reserveInputWindow(&held.window, largestStream);
  }

  std::uint32_t runningOffset = kImageHeaderSize;
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    const SegmentEntry entry = readSegmentEntry(header.bytes, i);
    if (!storedInside(entry, inputSize)) return segmentFailed(failures, i, makeError(ErrorCode::srcSizeWrong));

    int writeErrno = 0;
    DecodeResult result = 0;
    if (streaming) {
      SegmentInput input = whole.bytes != nullptr
                               ? SegmentInput::inMemory(whole.bytes + entry.fileOffset, entry.storedSize)
                               : SegmentInput::fromFile(packed.fd, entry.fileOffset, entry.storedSize, &held.window,
                                                        settings.readAhead);
      const StreamedSegment streamed = streamSegment(out, &input, entry.size, &held.buffer);
      result = streamed.result;
      writeErrno = streamed.writeErrno;
      // The frames written before the failure go again: OUT ends where the segment began.
      // Should the file refuse even that, the failure is still the segment's.
      if (streamed.inputFailed || result != entry.size) (void)::ftruncate(out, static_cast<off_t>(runningOffset));
      if (streamed.inputFailed) return inputFailed(failures, inPath, input.readErrno());
    } else {
      result = writeWholeSegment(out, entry, whole.bytes + entry.fileOffset, &writeErrno);
    }
    if (result != entry.size) return segmentFailed(failures, i, result);
    if (writeErrno != 0) return writeFailed(failures, outPath, writeErrno);
    recordSegment(&header, i, runningOffset, entry.size);
    runningOffset += entry.size;
  }

  freeSegmentBuffer(&held.buffer);
  freeInputWindow(&held.window);
  held.packed = -1;
  ::close(packed.fd);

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
