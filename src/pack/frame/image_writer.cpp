/*
 * Assembles an image in memory from a layout that may fix stream offsets, let streams overlap and
 * state header fields that differ from the real ones. Streams with fixed offsets go in first, the
 * others are appended in the layout's order, then comes the trailer, and the segment entries are
 * written last. A map of placed bytes detects overlapping streams that disagree.
 */
#include "pack/frame/image_writer.h"

#include <cstdio>
#include <cstdlib>

namespace drux::pack {

std::array<std::uint8_t, kImageHeaderSize> patternedHeader() {
  std::array<std::uint8_t, kImageHeaderSize> header{};
  // Neighbouring bytes differ: 3, 10, 17 and so on, wrapping modulo 256, so k = 37 would give 6.
  for (std::size_t k = 0; k < header.size(); ++k) header[k] = static_cast<std::uint8_t>(k * 7 + 3);
  return header;
}

namespace {

// Copies bytes to offset, growing the image; false when already-placed bytes differ.
bool place(Bytes& image, std::vector<bool>& placed, std::size_t offset, ByteView bytes) {
  if (image.size() < offset + bytes.size()) {
    // A hole before offset is filled with zeros that count as not placed, so a later stream may
    // still fill it.
    image.resize(offset + bytes.size(), 0);
    placed.resize(image.size(), false);
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Overlap is allowed while the bytes agree, so streams can share data. On a conflict the image
    // stays partly written.
    if (placed[offset + i] && image[offset + i] != bytes[i]) return false;
    image[offset + i] = bytes[i];
    placed[offset + i] = true;
  }
  return true;
}

}  // namespace

bool buildImage(const ImageLayout& layout, Bytes& image) {
  image.assign(layout.headerTemplate.begin(), layout.headerTemplate.end());
  image.insert(image.end(), layout.gapAfterHeader.begin(), layout.gapAfterHeader.end());
  // Header and gap start as not placed, so a stream may be laid over them.
  std::vector<bool> placed(image.size(), false);

  std::array<std::uint32_t, kSegmentCount> offsets{};
  // Fixed placements first, so that appended streams go after everything placed.
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    const ImageSegment& seg = layout.segments[i];
    if (!seg.fileOffset) continue;
    offsets[i] = *seg.fileOffset;
    if (!place(image, placed, *seg.fileOffset, seg.stored)) return false;
  }
  for (unsigned i : layout.storedOrder) {
    const ImageSegment& seg = layout.segments[i];
    if (seg.fileOffset) continue;
    offsets[i] = static_cast<std::uint32_t>(image.size());
    if (!place(image, placed, image.size(), seg.stored)) return false;
  }
  image.insert(image.end(), layout.trailer.begin(), layout.trailer.end());

  // Written last, the entries replace whatever the template or a stream put in their place.
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    const ImageSegment& seg = layout.segments[i];
    writeSegmentEntry(image.data(), i,
                      SegmentEntry{
                          .fileOffset = seg.fileOffsetField.value_or(offsets[i]),
                          .size = seg.size,
                          .storedSize = seg.storedSizeField.value_or(static_cast<std::uint32_t>(seg.stored.size())),
                      });
  }
  return true;
}

Bytes buildImage(const ImageLayout& layout) {
  Bytes image;
  if (!buildImage(layout, image)) {
    std::fputs("buildImage: overlapping segment streams disagree\n", stderr);
    std::abort();
  }
  return image;
}

bool writeFile(const std::string& path, ByteView bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write, and its result catches
  // errors in flushing buffered data.
  return std::fclose(f) == 0 && written;
}

}  // namespace drux::pack
