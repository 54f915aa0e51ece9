// SPDX-License-Identifier: MIT
// The 256-byte image header: where each of the three segments is stored, how long it is
// stored and how long it decodes to, and the rewrite that describes the expanded image.
// Every byte the rewrite does not name passes through untouched. The decoder, the
// packer, the drux command and the library all read and write the header through this
// file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace drux {

inline constexpr std::size_t kImageHeaderSize = 256;
inline constexpr unsigned kSegmentCount = 3;
inline constexpr std::size_t kImageFlagsOffset = 12;

// Where segment i's fields live in the header (i is 0, 1 or 2).
constexpr std::size_t segmentFileOffsetAt(unsigned i) { return 16 + 16 * std::size_t{i}; }
constexpr std::size_t segmentSizeAt(unsigned i) { return 24 + 16 * std::size_t{i}; }
constexpr std::size_t segmentStoredSizeAt(unsigned i) { return 96 + 4 * std::size_t{i}; }

static_assert(segmentFileOffsetAt(kSegmentCount - 1) + 16 <= segmentStoredSizeAt(0),
              "entries end before the stored sizes");
static_assert(segmentStoredSizeAt(kSegmentCount - 1) + 4 <= kImageHeaderSize, "stored sizes fit in the header");

// The expanded image's offsets (and undrux's success line) are 32-bit counts.
inline constexpr std::uint64_t kMaxExpandedImageSize = 0xFFFFFFFFu;

// The working copy of the header that the run edits and writes out.
struct ImageHeader {
  std::uint8_t bytes[kImageHeaderSize];
};

// The three fields of a segment that expansion uses; the entry's other words are never read.
struct SegmentEntry {
  std::uint32_t fileOffset;  // where the stored bytes begin in the file
  std::uint32_t size;        // decoded size
  std::uint32_t storedSize;  // length of the stored segment stream
};

// header points at the first 256 bytes of an image; i is 0, 1 or 2.
SegmentEntry readSegmentEntry(const std::uint8_t* header, unsigned i);

// Whether the segment's stored bytes lie inside an image of imageSize bytes.
constexpr bool storedInside(const SegmentEntry& entry, std::size_t imageSize) {
  return entry.fileOffset <= imageSize && entry.storedSize <= imageSize - entry.fileOffset;
}

// Writes all three fields of segment i.
void writeSegmentEntry(std::uint8_t* header, unsigned i, const SegmentEntry& entry);

// Size of the image that expanding this header gives: the header and the three decoded
// sizes. Wider than 32 bits so that a header announcing too much can be told.
std::uint64_t expandedImageSize(const std::uint8_t* header);

// Whether an image of this size can be expanded: its offsets must fit in 32 bits.
constexpr bool expandable(std::uint64_t expandedSize) { return expandedSize <= kMaxExpandedImageSize; }

// What undrux and drux say, after their names, about an image that is not expandable().
std::string notExpandableMessage(std::uint64_t expandedSize);

// Segment i now starts at newOffset in the expanded image and is stored plainly.
void recordSegment(ImageHeader* header, unsigned i, std::uint32_t newOffset, std::uint32_t size);

// Clears the flags byte (only the byte, not the rest of its word).
void finishHeader(ImageHeader* header);

}  // namespace drux
