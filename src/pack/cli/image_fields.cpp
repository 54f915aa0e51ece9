/*
 * Reads an image's header, extracts its segment table and judges from both the table and the first
 * bytes of the segments whether the image is expanded or already packed. The numbers in the table
 * are taken as they stand; only the expanded size has a limit check here.
 */
#include "pack/cli/image_fields.h"

#include <algorithm>

#include "segment_stream/segment_stream.h"

namespace drux::pack::cli {
namespace {

constexpr std::uint64_t kLargestExpandedImage = 0xFFFFFFFFu;

// A failed read, such as an offset past the end of the file, counts as no frame. The mask lets a
// whole range of skippable magics match.
bool startsWithFrame(const InputFile& file, std::uint64_t offset) {
  Bytes magic;
  if (!file.read(offset, 4, magic).ok()) return false;
  const std::uint32_t value = readLE32(magic.data());
  return value == drux::kFrameMagic || (value & drux::kSkippableMagicMask) == drux::kSkippableMagicBase;
}

}  // namespace

CommandStatus readHeader(const InputFile& file, Header& header) {
  // Checked before reading, so that a short file is reported as a bad image and not as one that
  // shrank.
  if (file.size() < kImageHeaderSize)
    return failure(kBadImage, file.path() + ": not an image: " + std::to_string(file.size()) +
                                  " bytes, shorter than the 256-byte header");
  Bytes bytes;
  if (CommandStatus s = file.read(0, kImageHeaderSize, bytes); !s.ok()) return s;
  std::copy(bytes.begin(), bytes.end(), header.begin());
  return {};
}

SegmentTable segmentFields(const Header& header) {
  SegmentTable table;
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    table[i].fileOffset = readLE32(&header[segmentFileOffsetAt(i)]);
    table[i].size = readLE32(&header[segmentSizeAt(i)]);
    table[i].storedSize = readLE32(&header[segmentStoredSizeAt(i)]);
  }
  return table;
}

// Sums in 64 bits, since 32 could wrap: one segment of 0xFFFFFFFF bytes plus the header gives
// 4294967551, which checkExpandedSize then refuses.
std::uint64_t expandedImageSize(const SegmentTable& segments) {
  std::uint64_t total = kImageHeaderSize;
  for (const SegmentFields& s : segments) total += s.size;
  return total;
}

CommandStatus checkExpandedSize(std::uint64_t expandedSize) {
  if (expandedSize <= kLargestExpandedImage) return {};
  return failure(kBadImage, "expanded image would be " + std::to_string(expandedSize) +
                                " bytes, beyond what 32-bit offsets describe");
}

bool segmentsStartWithFrames(const InputFile& file, const SegmentTable& segments) {
  bool anyStored = false;
  for (const SegmentFields& s : segments) {
    // An empty segment has no frame to look for, so it decides nothing; if all are empty the
    // answer is false.
    if (s.storedSize == 0) continue;
    if (s.storedSize < 4 || !startsWithFrame(file, s.fileOffset)) return false;
    anyStored = true;
  }
  return anyStored;
}

bool looksExpanded(const InputFile& file, const SegmentTable& segments) {
  // Equal sizes alone do not prove plain content, as a frame can be as long as what it holds;
  // hence the look at the magics below, which reads the file only if both table tests pass.
  const bool plain = std::all_of(segments.begin(), segments.end(),
                                 [](const SegmentFields& s) { return s.storedSize == s.size; });
  const bool anyContent = std::any_of(segments.begin(), segments.end(), [](const SegmentFields& s) { return s.size > 0; });
  return plain && anyContent && !segmentsStartWithFrames(file, segments);
}

}  // namespace drux::pack::cli
