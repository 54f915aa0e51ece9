// The image header as drux reads it from a file, and what the header and the first bytes
// of each segment tell about the image: packed, expanded, or neither. The layout itself,
// the expanded size and the 32-bit rule are the shared image header's.
#pragma once

#include <array>

#include "pack/cli/command_status.h"
#include "pack/cli/file_io.h"
#include "pack/frame/image_packer.h"
#include "undrux/image_header.h"

namespace drux::pack::cli {

using SegmentTable = std::array<SegmentEntry, kSegmentCount>;

// kBadImage when the file is shorter than a header.
CommandStatus readHeader(const InputFile& file, ImageHeaderBytes& header);
SegmentTable segmentEntries(const ImageHeaderBytes& header);

// kBadImage with undrux's wording when expandable() refuses the size.
CommandStatus checkExpandedSize(std::uint64_t expandedSize);

// Whether at least one segment is stored and each stored one begins with a frame, as in
// a packed image.
bool segmentsStartWithFrames(const InputFile& file, const SegmentTable& segments);
// Whether the image holds segments stored plainly: each stored size equals its size, and
// the stored bytes are not frames.
bool looksExpanded(const InputFile& file, const SegmentTable& segments);

}  // namespace drux::pack::cli
