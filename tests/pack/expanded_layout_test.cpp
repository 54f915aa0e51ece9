// The header check that drux and drux_pack_image make before packing: it needs only the
// header and the image's size, so images of gigabytes are described, not built.
#include <gtest/gtest.h>

#include "pack/frame/image_packer.h"

namespace drux::pack {
namespace {

struct LayoutCase {
  const char* name;
  std::array<SegmentEntry, kSegmentCount> entries;
  std::uint64_t imageSize;
  ImageRefusal refusal;
  // Compared in every case; 0 is also what a case expects when no single segment is to blame, as
  // with none, tooShort and tooLarge.
  unsigned failedSegment;
};

TEST(ExpandedLayout, RefusesWhatUndruxCouldNotGiveBack) {
  constexpr std::uint32_t kHeader = kImageHeaderSize;
  constexpr std::uint32_t kLarge = 0x60000000;  // three of these pass 32-bit offsets
  // Cases sit in pairs around a limit. In an image of kHeader + 10 bytes, 10 bytes at kHeader fit
  // and 10 at kHeader + 1 do not; an empty segment's offset is checked too. For the 32-bit limit
  // the segments overlap in the file, so the image stays at kHeader + kLarge while header and
  // sizes add up to 0xFFFFFFFF, accepted, or 0x100000000, refused.
  const LayoutCase cases[] = {
      {"back to back", {{{kHeader, 10, 10}, {kHeader + 10, 0, 0}, {kHeader + 10, 5, 5}}}, kHeader + 15,
       ImageRefusal::none, 0},
      {"shorter than the header", {}, kHeader - 1, ImageRefusal::tooShort, 0},
      {"stored size not the size", {{{kHeader, 10, 10}, {kHeader, 10, 9}, {kHeader, 0, 0}}}, kHeader + 10,
       ImageRefusal::notExpanded, 1},
      {"past the end by one byte", {{{kHeader, 10, 10}, {kHeader, 0, 0}, {kHeader + 1, 10, 10}}}, kHeader + 10,
       ImageRefusal::outsideImage, 2},
      {"offset past the end", {{{kHeader + 11, 0, 0}, {kHeader, 0, 0}, {kHeader, 0, 0}}}, kHeader + 10,
       ImageRefusal::outsideImage, 0},
      {"largest expandable image",
       {{{kHeader, kLarge, kLarge}, {kHeader, kLarge, kLarge}, {kHeader, 0xFFFFFFFF - kHeader - 2 * kLarge,
                                                               0xFFFFFFFF - kHeader - 2 * kLarge}}},
       kHeader + kLarge, ImageRefusal::none, 0},
      {"one byte beyond 32-bit offsets",
       {{{kHeader, kLarge, kLarge}, {kHeader, kLarge, kLarge}, {kHeader, 0x100000000 - kHeader - 2 * kLarge,
                                                               0x100000000 - kHeader - 2 * kLarge}}},
       kHeader + kLarge, ImageRefusal::tooLarge, 0},
  };
  for (const LayoutCase& c : cases) {
    std::uint8_t header[kImageHeaderSize] = {};
    for (unsigned i = 0; i < kSegmentCount; ++i) writeSegmentEntry(header, i, c.entries[i]);
    // The header buffer is always full length, even for the image shorter than a header: only the
    // size passed here says so.
    const ExpandedLayout layout = checkExpandedLayout(header, c.imageSize);
    EXPECT_EQ(layout.refusal, c.refusal) << c.name;
    EXPECT_EQ(layout.failedSegment, c.failedSegment) << c.name;
  }
}

}  // namespace
}  // namespace drux::pack
