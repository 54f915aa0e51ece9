#include "undrux/image_header.h"

#include <cstring>

namespace drux {

namespace {

constexpr std::size_t fileOffsetAt(unsigned i) { return 16 + 16 * std::size_t{i}; }
constexpr std::size_t sizeAt(unsigned i) { return 24 + 16 * std::size_t{i}; }
constexpr std::size_t storedSizeAt(unsigned i) { return 96 + 4 * std::size_t{i}; }

static_assert(fileOffsetAt(kSegmentCount - 1) + 16 <= storedSizeAt(0), "entries end before the stored sizes");
static_assert(storedSizeAt(kSegmentCount - 1) + 4 <= kImageHeaderSize, "stored sizes fit in the header");

std::uint32_t loadLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void storeLE32(std::uint8_t* p, std::uint32_t value) {
  for (unsigned k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(value >> (8 * k));
}

}  // namespace

SegmentEntry readSegmentEntry(const std::uint8_t* header, unsigned i) {
  return SegmentEntry{
      .fileOffset = loadLE32(header + fileOffsetAt(i)),
      .size = loadLE32(header + sizeAt(i)),
      .storedSize = loadLE32(header + storedSizeAt(i)),
  };
}

void recordSegment(ImageHeader* header, unsigned i, std::uint32_t newOffset, std::uint32_t size) {
  storeLE32(header->bytes + fileOffsetAt(i), newOffset);
  storeLE32(header->bytes + storedSizeAt(i), size);
}

void finishHeader(ImageHeader* header) { header->bytes[kImageFlagsOffset] = 0; }

}  // namespace drux
