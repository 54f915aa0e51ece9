// SPDX-License-Identifier: MIT
#include "undrux/image_header.h"

#include "common/little_endian.h"

namespace drux {

// Reads and edits the little-endian 32-bit segment fields of an image header. A segment's stored
// size sits in a table apart from its other fields: for i = 1 the three are at 32, 40 and 100.
SegmentEntry readSegmentEntry(const std::uint8_t* header, unsigned i) {
  return SegmentEntry{
      .fileOffset = loadLE32(header + segmentFileOffsetAt(i)),
      .size = loadLE32(header + segmentSizeAt(i)),
      .storedSize = loadLE32(header + segmentStoredSizeAt(i)),
  };
}

void writeSegmentEntry(std::uint8_t* header, unsigned i, const SegmentEntry& entry) {
  storeLE32(header + segmentFileOffsetAt(i), entry.fileOffset);
  storeLE32(header + segmentSizeAt(i), entry.size);
  storeLE32(header + segmentStoredSizeAt(i), entry.storedSize);
}

std::uint64_t expandedImageSize(const std::uint8_t* header) {
  std::uint64_t size = kImageHeaderSize;
  // Summed in 64 bits: three sizes of 0x80000000 give 0x180000100, which 32 bits would cut to an
  // acceptable-looking 0x80000100.
  for (unsigned i = 0; i < kSegmentCount; ++i) size += readSegmentEntry(header, i).size;
  return size;
}

std::string notExpandableMessage(std::uint64_t expandedSize) {
  return "expanded image would be " + std::to_string(expandedSize) + " bytes, beyond what 32-bit offsets describe";
}

// Leaves the decoded size field as it is; once size equals that field, stored and decoded lengths
// agree, as plain storage requires.
void recordSegment(ImageHeader* header, unsigned i, std::uint32_t newOffset, std::uint32_t size) {
  storeLE32(header->bytes + segmentFileOffsetAt(i), newOffset);
  storeLE32(header->bytes + segmentStoredSizeAt(i), size);
}

void finishHeader(ImageHeader* header) { header->bytes[kImageFlagsOffset] = 0; }

}  // namespace drux
