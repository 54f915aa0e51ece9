// The image header as drux reads it: where each segment is stored, how long it is stored
// and how long it expands to, and what these tell about the image as a whole.
#pragma once

#include <array>
#include <cstdint>

#include "pack/cli/command_status.h"
#include "pack/cli/file_io.h"
#include "pack/frame/image_writer.h"

namespace drux::pack::cli {

using Header = std::array<std::uint8_t, kImageHeaderSize>;

struct SegmentFields {
  std::uint64_t fileOffset = 0;
  std::uint64_t size = 0;
  std::uint64_t storedSize = 0;
};
using SegmentTable = std::array<SegmentFields, kSegmentCount>;

// kBadImage when the file is shorter than a header.
CommandStatus readHeader(const InputFile& file, Header& header);
SegmentTable segmentFields(const Header& header);

// The header followed by every segment, as undrux writes the image.
std::uint64_t expandedImageSize(const SegmentTable& segments);
// kBadImage when the expanded image would pass what its 32-bit offsets describe; undrux
// refuses such an image, so drux neither makes nor passes one.
CommandStatus checkExpandedSize(std::uint64_t expandedSize);

// Whether at least one segment is stored and each stored one begins with a frame, as in
// a packed image.
bool segmentsStartWithFrames(const InputFile& file, const SegmentTable& segments);
// Whether the image holds segments stored plainly: each stored size equals its size, and
// the stored bytes are not frames.
bool looksExpanded(const InputFile& file, const SegmentTable& segments);

}  // namespace drux::pack::cli
