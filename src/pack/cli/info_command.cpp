/*
 * Prints a report on a packed image: the header's segment table first, then what inspectStream
 * finds in each segment's stored bytes. The header is read and an expanded image refused before
 * the whole file is loaded, so nothing is printed for input rejected at that stage. Damage found
 * in a segment does not end the report; the first such failure is kept and returned after the
 * other segments are printed.
 */
#include <array>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "pack/cli/commands.h"
#include "pack/cli/file_io.h"
#include "pack/cli/image_probe.h"
#include "pack/survey/stream_summary.h"

namespace drux::pack::cli {
namespace {

// In the order of StreamSummary's tableModes, which printSegment indexes with the same number.
constexpr const char* kFieldNames[3] = {"literal lengths", "offsets", "match lengths"};

// An empty segment has no ratio.
std::string ratioText(std::uint32_t size, std::uint32_t storedSize) {
  if (size == 0 && storedSize == 0) return "-";
  char text[32];
  // Size over stored size, so 1000 bytes stored in 400 give "2.500". A segment with a size but
  // nothing stored shows "0.000" instead of dividing by zero.
  std::snprintf(text, sizeof text, "%.3f", storedSize > 0 ? static_cast<double>(size) / storedSize : 0.0);
  return text;
}

void printModes(std::FILE* out, const char* name, const std::size_t (&modes)[4]) {
  std::fprintf(out, "  %-16s predefined %zu, RLE %zu, FSE %zu, repeat %zu\n", name, modes[0], modes[1], modes[2],
               modes[3]);
}

void printSegment(std::FILE* out, unsigned index, const StreamSummary& s, std::uint32_t size,
                  std::uint32_t storedSize) {
  std::fprintf(out, "\nsegment %u\n", index);
  std::fprintf(out, "  %-16s %zu (%zu with checksum, %zu skippable), largest window %" PRIu64 " bytes\n", "frames",
               s.frames, s.checksummedFrames, s.skippableFrames, s.largestWindow);
  std::fprintf(out, "  %-16s raw %zu, RLE %zu, compressed %zu\n", "blocks", s.rawBlocks, s.rleBlocks,
               s.compressedBlocks);
  std::fprintf(out, "  %-16s raw %zu, RLE %zu, Huffman 1 stream %zu, Huffman 4 streams %zu, treeless %zu\n",
               "literals", s.literals[kRawLiterals], s.literals[kRleLiterals], s.literals[kHuffman1StreamLiterals],
               s.literals[kHuffman4StreamLiterals], s.literals[kTreelessLiterals]);
  std::fprintf(out, "  %-16s %" PRIu64 "\n", "sequences", s.sequences);
  for (unsigned f = 0; f < 3; ++f) printModes(out, kFieldNames[f], s.tableModes[f]);
  // The sum of stated sizes can be compared with the header only when every frame states one; a
  // single frame without it would make the sum fall short and the note misleading.
  if (s.framesWithoutSize == 0 && s.statedContentSize != size)
    std::fprintf(out, "  note: frames state %" PRIu64 " bytes of content, the header %" PRIu32 "\n",
                 s.statedContentSize, size);
  std::fprintf(out, "  %-16s %s (%" PRIu32 " -> %" PRIu32 " bytes)\n", "ratio", ratioText(size, storedSize).c_str(),
               size, storedSize);
}

}  // namespace

CommandStatus infoCommand(const Arguments& args, std::FILE* out) {
  const std::string& path = args.paths[0];
  InputFile file;
  if (CommandStatus s = file.open(path); !s.ok()) return s;
  ImageHeaderBytes header;
  if (CommandStatus s = readHeader(file, header); !s.ok()) return s;
  const SegmentTable segments = segmentEntries(header);
  if (looksExpanded(file, segments))
    return failure(kBadImage, path + " looks expanded (its stored sizes equal its sizes); pack it with drux");
  Bytes whole;
  if (CommandStatus s = file.read(0, file.size(), whole); !s.ok()) return s;
  const ByteView image = whole;

  const std::uint64_t expandedSize = expandedImageSize(header.data());
  std::fprintf(out, "image %s: %zu bytes\n", path.c_str(), image.size());
  // readHeader has already refused a file shorter than a header, so this index lies inside the
  // image and the division by its size below is not by zero.
  std::fprintf(out, "  byte 12 (flags)  0x%02X\n", image[kImageFlagsOffset]);
  std::fprintf(out, "  segment  file offset  stored size         size    ratio\n");
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    const SegmentEntry& s = segments[i];
    std::fprintf(out, "  %7u  %11" PRIu32 "  %11" PRIu32 "  %11" PRIu32 "  %7s\n", i, s.fileOffset, s.storedSize,
                 s.size, ratioText(s.size, s.storedSize).c_str());
  }
  std::fprintf(out, "  expanded image %" PRIu64 " bytes, ratio %.3f\n", expandedSize,
               static_cast<double>(expandedSize) / static_cast<double>(image.size()));

  CommandStatus status;
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    const SegmentEntry& s = segments[i];
    // Checked before subspan, which does no bounds check of its own: the offset and length come
    // straight from the header.
    if (!storedInside(s, image.size())) {
      std::fprintf(out, "\nsegment %u\n  stored range runs past the end of the file\n", i);
      if (status.ok()) status = failure(kBadImage, path + ": segment " + std::to_string(i) + " runs past the end of the file");
      continue;
    }
    const StreamSummary summary = inspectStream(image.subspan(s.fileOffset, s.storedSize));
    // Printed even when the stream has an error, so the counts gathered are shown ahead of the
    // reason it stopped.
    printSegment(out, i, summary, s.size, s.storedSize);
    if (!summary.error.empty()) {
      std::fprintf(out, "  stopped: %s\n", summary.error.c_str());
      if (status.ok()) status = failure(kBadImage, path + ": segment " + std::to_string(i) + ": " + summary.error);
    }
  }
  // The results of the fprintf calls are not looked at, since the stream's error flag stays set
  // until this one check. A failed write takes precedence over damage found in the image.
  if (std::fflush(out) != 0 || std::ferror(out)) return failure(kWriteFailed, "cannot write standard output");
  return status;
}

}  // namespace drux::pack::cli
