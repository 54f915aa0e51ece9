/*
 * Copies the header out of an open file and turns it into a table of segments, then judges from
 * that table and the first four bytes of each stored segment whether the image is packed or
 * expanded. Callers run readHeader first, pass its bytes to segmentEntries, and hand the table to
 * the two predicates.
 */
#include "common/little_endian.h"
#include "pack/cli/image_probe.h"

#include <algorithm>

#include "pack/frame/image_writer.h"
#include "segment_stream/segment_stream.h"

namespace drux::pack::cli {
namespace {

// A failed read counts as no frame, and its error is dropped, because the answer is only yes or
// no.
bool startsWithFrame(const InputFile& file, std::uint64_t offset) {
  Bytes magic;
  if (!file.read(offset, 4, magic).ok()) return false;
  const std::uint32_t value = loadLE32(magic.data());
  return value == drux::kFrameMagic || (value & drux::kSkippableMagicMask) == drux::kSkippableMagicBase;
}

}  // namespace

CommandStatus readHeader(const InputFile& file, ImageHeaderBytes& header) {
  if (file.size() < kImageHeaderSize)
    return failure(kBadImage, file.path() + ": not an image: " + std::to_string(file.size()) +
                                  " bytes, shorter than the 256-byte header");
  Bytes bytes;
  if (CommandStatus s = file.read(0, kImageHeaderSize, bytes); !s.ok()) return s;
  std::copy(bytes.begin(), bytes.end(), header.begin());
  return {};
}

SegmentTable segmentEntries(const ImageHeaderBytes& header) {
  SegmentTable table;
  for (unsigned i = 0; i < kSegmentCount; ++i) table[i] = readSegmentEntry(header.data(), i);
  return table;
}

CommandStatus checkExpandedSize(std::uint64_t expandedSize) {
  if (expandable(expandedSize)) return {};
  return failure(kBadImage, notExpandableMessage(expandedSize));
}

bool segmentsStartWithFrames(const InputFile& file, const SegmentTable& segments) {
  bool anyStored = false;
  for (const SegmentEntry& s : segments) {
    if (s.storedSize == 0) continue;
    // Fewer than four stored bytes cannot hold a magic number, and reading four would run into
    // whatever follows the segment.
    if (s.storedSize < 4 || !startsWithFrame(file, s.fileOffset)) return false;
    anyStored = true;
  }
  return anyStored;
}

bool looksExpanded(const InputFile& file, const SegmentTable& segments) {
  const bool plain = std::all_of(segments.begin(), segments.end(),
                                 [](const SegmentEntry& s) { return s.storedSize == s.size; });
  const bool anyContent = std::any_of(segments.begin(), segments.end(), [](const SegmentEntry& s) { return s.size > 0; });
  // Equal sizes alone do not prove an image expanded: if every stored segment begins with a frame,
  // it still counts as packed.
  return plain && anyContent && !segmentsStartWithFrames(file, segments);
}

}  // namespace drux::pack::cli
