// The 256-byte image header: where each of the three segments is stored, how long it is
// stored and how long it decodes to, and the rewrite that describes the expanded image.
// Every byte the rewrite does not name passes through untouched.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drux {

inline constexpr std::size_t kImageHeaderSize = 256;
inline constexpr unsigned kSegmentCount = 3;
inline constexpr std::size_t kImageFlagsOffset = 12;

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

// Segment i now starts at newOffset in the expanded image and is stored plainly.
void recordSegment(ImageHeader* header, unsigned i, std::uint32_t newOffset, std::uint32_t size);

// Clears the flags byte (only the byte, not the rest of its word).
void finishHeader(ImageHeader* header);

}  // namespace drux
