// undrux PACKED OUT: expands a packed image. Each of the three segment streams is decoded
// into a buffer of its announced size and appended to OUT after a provisional copy of the
// header; the header is rewritten at the end to describe the plainly stored segments.
//
// Exit status: 0 written in full, 2 wrong argument count, 3 PACKED cannot be opened,
// 4 PACKED cannot be read whole, 5 OUT cannot be opened, 6 a segment failed,
// 7 writing OUT failed, 8 PACKED is not an image this tool can expand.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "segment_stream/segment_stream.h"
#include "undrux/image_header.h"
#include "undrux/input_image.h"
#include "undrux/segment_buffer.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kExitCannotOpenInput = 3;
constexpr int kExitCannotReadInput = 4;
constexpr int kExitCannotOpenOutput = 5;
constexpr int kExitSegmentFailed = 6;
constexpr int kExitWriteFailed = 7;
constexpr int kExitNotAnImage = 8;

// The expanded image's offsets and the success line are 32-bit counts.
constexpr std::uint64_t kLargestExpandedImage = 0xFFFFFFFFu;

int writeFailed(const char* outPath, int savedErrno) {
  std::fprintf(stderr, "undrux: cannot write %s: %s\n", outPath,
               std::strerror(savedErrno != 0 ? savedErrno : EIO));
  return kExitWriteFailed;
}

int segmentFailed(unsigned i, drux::DecodeResult result) {
  std::fprintf(stderr, "segment %d failed: %s\n", static_cast<int>(i), drux::resultName(result));
  return kExitSegmentFailed;
}

// Writes all of bytes; false (errno set) when the stream refuses any of them.
bool writeAll(std::FILE* out, const void* bytes, std::size_t length) {
  errno = 0;
  return length == 0 || std::fwrite(bytes, 1, length, out) == length;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return kExitUsage;
  const char* inPath = argv[1];
  const char* outPath = argv[2];

  drux::InputImage image;
  switch (drux::loadInputImage(inPath, &image)) {
    case drux::InputStatus::cannotOpen:
      return kExitCannotOpenInput;
    case drux::InputStatus::cannotRead:
      return kExitCannotReadInput;
    case drux::InputStatus::ok:
      break;
  }
  const std::uint8_t* const input = image.bytes;
  const std::size_t inputSize = image.size;

  if (inputSize < drux::kImageHeaderSize) {
    std::fprintf(stderr, "undrux: %s is %zu bytes, shorter than the %zu-byte image header\n", inPath, inputSize,
                 drux::kImageHeaderSize);
    return kExitNotAnImage;
  }

  drux::ImageHeader header;
  std::memcpy(header.bytes, input, drux::kImageHeaderSize);

  // Refuse before creating OUT an image whose offsets would wrap past 32 bits.
  std::uint64_t expandedSize = drux::kImageHeaderSize;
  std::size_t largestSegment = 0;
  for (unsigned i = 0; i < drux::kSegmentCount; ++i) {
    const std::uint32_t size = drux::readSegmentEntry(input, i).size;
    expandedSize += size;
    if (size > largestSegment) largestSegment = size;
  }
  if (expandedSize > kLargestExpandedImage) {
    std::fprintf(stderr, "undrux: expanded image would be %llu bytes, beyond what 32-bit offsets describe\n",
                 static_cast<unsigned long long>(expandedSize));
    return kExitNotAnImage;
  }

  std::FILE* out = std::fopen(outPath, "wb");
  if (out == nullptr) return kExitCannotOpenOutput;

  // Provisional header, exactly as read: a run that fails part way leaves it like this.
  if (!writeAll(out, header.bytes, drux::kImageHeaderSize)) return writeFailed(outPath, errno);

  // One buffer for every segment (see segment_buffer.h). It stays reachable in static
  // storage on the failure paths, which leave it to the end of the process.
  static drux::SegmentBuffer buffer;
  buffer = drux::allocateSegmentBuffer(largestSegment);

  std::uint32_t runningOffset = drux::kImageHeaderSize;
  for (unsigned i = 0; i < drux::kSegmentCount; ++i) {
    const drux::SegmentEntry entry = drux::readSegmentEntry(input, i);
    if (entry.fileOffset > inputSize || entry.storedSize > inputSize - entry.fileOffset) {
      return segmentFailed(i, drux::makeError(drux::ErrorCode::srcSizeWrong));
    }

    // Without a buffer the segment is still decoded, into no destination: any block that
    // would write fails, and a stream that writes nothing fails the size comparison.
    std::uint8_t* const segment = drux::segmentDestination(&buffer, entry.size);
    const drux::DecodeResult result =
        drux::decompressSegment(segment, entry.size, input + entry.fileOffset, entry.storedSize);
    if (result != entry.size) return segmentFailed(i, result);

    if (!writeAll(out, segment, entry.size)) return writeFailed(outPath, errno);
    drux::recordSegment(&header, i, runningOffset, entry.size);
    runningOffset += entry.size;
  }

  drux::freeSegmentBuffer(&buffer);

  drux::finishHeader(&header);
  errno = 0;
  if (std::fseek(out, 0, SEEK_SET) != 0) return writeFailed(outPath, errno);
  if (!writeAll(out, header.bytes, drux::kImageHeaderSize)) return writeFailed(outPath, errno);
  // Buffered writes only meet the disk here, so a full disk shows up at the flush or close.
  errno = 0;
  const bool flushed = std::fflush(out) == 0 && std::ferror(out) == 0;
  const int flushErrno = errno;
  errno = 0;
  const bool closed = std::fclose(out) == 0;
  if (!flushed) return writeFailed(outPath, flushErrno);
  if (!closed) return writeFailed(outPath, errno);

  std::printf("ok %u bytes\n", static_cast<unsigned>(runningOffset));
  return kExitOk;
}
