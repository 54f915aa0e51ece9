// Successful expansions: the output is the rewritten header followed by the decoded
// segments in index order, whatever the packed layout.
#include <gtest/gtest.h>

#include "common/little_endian.h"
#include "e2e_fixtures.h"

namespace drux::e2e {
namespace {

using pack::ImageLayout;

// Checks the expanded header against the packed one: offsets back to back from 256,
// stored sizes equal to sizes, byte 12 cleared, every other byte as it was.
void expectRewrittenHeader(const Bytes& packed, const Bytes& expanded) {
  // A failed ASSERT returns from this helper only, and the calling test goes on. It guards the
  // indexing below.
  ASSERT_GE(expanded.size(), pack::kImageHeaderSize);
  // Marks the header bytes that expansion may change, so that the final loop can require all the
  // others to be equal.
  std::vector<bool> rewritten(pack::kImageHeaderSize, false);
  std::uint32_t offset = pack::kImageHeaderSize;
  for (unsigned i = 0; i < pack::kSegmentCount; ++i) {
    const std::uint32_t size = loadLE32(&packed[pack::segmentSizeAt(i)]);
    EXPECT_EQ(loadLE32(&expanded[pack::segmentFileOffsetAt(i)]), offset) << "segment " << i;
    EXPECT_EQ(loadLE32(&expanded[pack::segmentStoredSizeAt(i)]), size) << "segment " << i;
    for (std::size_t k = 0; k < 4; ++k) {
      rewritten[pack::segmentFileOffsetAt(i) + k] = true;
      rewritten[pack::segmentStoredSizeAt(i) + k] = true;
    }
    // An empty segment adds nothing, so the next one is expected at the same offset.
    offset += size;
  }
  EXPECT_EQ(expanded[pack::kFlagsOffset], 0);
  rewritten[pack::kFlagsOffset] = true;
  for (std::size_t k = 0; k < pack::kImageHeaderSize; ++k) {
    if (!rewritten[k]) {
      EXPECT_EQ(expanded[k], packed[k]) << "header byte " << k;
    }
  }
}

Bytes body(const Bytes& expanded) { return Bytes(expanded.begin() + pack::kImageHeaderSize, expanded.end()); }

TEST(ExpandImage, SegmentsStoredOutOfOrderComeOutInIndexOrder) {
  Bytes c0 = textOf(5000, 1);
  c0.insert(c0.end(), 3000, '=');  // becomes an RLE block
  const Bytes c1 = textOf(300, 2);
  const Bytes c2 = concat({Bytes(70000, 0), textOf(200000, 3)});

  ImageLayout layout;
  layout.headerTemplate = pack::patternedHeader();
  // Segment 2 comes first in the file and, after the 13-byte gap, nothing starts right behind the
  // header. An expander that went by file order or assumed offset 256 would fail.
  layout.storedOrder = {2, 0, 1};
  layout.gapAfterHeader = Bytes(13, 0xAB);
  pack::PlainFrameOptions smallBlocks;
  smallBlocks.blockSize = 1000;
  layout.segments[0] = segmentOf(c0, smallBlocks);
  layout.segments[1] = segmentOf(c1);
  pack::writeSkippableFrame(layout.segments[1].stored, 3, textOf(40, 4));
  // Segment 1 is now an empty frame, its real frame and a skippable frame. Only the middle one
  // yields data, so size stays at the 300 bytes set by segmentOf.
  layout.segments[1].stored = concat({plainStream({}), layout.segments[1].stored});
  // Two frames with content in one segment: their outputs must be joined, 70000 + 200000 bytes.
  layout.segments[2].stored = concat({plainStream(Bytes(70000, 0)), plainStream(textOf(200000, 3))});
  layout.segments[2].size = static_cast<std::uint32_t>(c2.size());
  const Bytes packed = pack::buildImage(layout);
  // Confirms that the image really is out of order; otherwise the test would prove nothing about
  // it.
  ASSERT_LT(loadLE32(&packed[pack::segmentFileOffsetAt(2)]), loadLE32(&packed[pack::segmentFileOffsetAt(0)]));

  const Expansion e = expandBytes(packed);
  // 256 + 8000 + 300 + 270000 = 278556 bytes.
  const std::size_t total = pack::kImageHeaderSize + c0.size() + c1.size() + c2.size();
  EXPECT_EQ(e.run.status, 0) << e.run.err;
  EXPECT_EQ(e.run.out, "ok " + std::to_string(total) + " bytes\n");
  EXPECT_EQ(e.run.err, "");
  ASSERT_TRUE(e.output);
  EXPECT_EQ(e.output->size(), total);
  EXPECT_TRUE(body(*e.output) == concat({c0, c1, c2}));
  expectRewrittenHeader(packed, *e.output);

  // An expanded image is not a packed one: its plain segment bytes start no frame.
  const Expansion again = expandBytes(*e.output);
  EXPECT_EQ(again.run.status, 6);
  EXPECT_EQ(again.run.err, "segment 0 failed: Unknown frame descriptor\n");
}

// Stored ranges may share bytes: each segment is decoded from its own offset and length, whatever
// the others have read.
TEST(ExpandImage, OverlappingStoredRangesAreEachDecoded) {
  const Bytes a = textOf(900, 5);
  const Bytes b = textOf(1700, 6);
  const Bytes frameA = plainStream(a);
  const Bytes frameB = plainStream(b);

  ImageLayout layout;
  layout.segments[0].stored = concat({frameA, frameB});
  layout.segments[0].size = static_cast<std::uint32_t>(a.size() + b.size());
  layout.segments[0].fileOffset = pack::kImageHeaderSize;
  layout.segments[1] = layout.segments[0];  // the very same range
  layout.segments[2].stored = frameB;     // the tail of that range
  layout.segments[2].size = static_cast<std::uint32_t>(b.size());
  // Skips the header and frameA, so the range begins exactly at the start of frameB.
  layout.segments[2].fileOffset = static_cast<std::uint32_t>(pack::kImageHeaderSize + frameA.size());
  const Bytes packed = pack::buildImage(layout);
  // The shared bytes are in the file once; without the explicit offsets the image would be larger.
  ASSERT_EQ(packed.size(), pack::kImageHeaderSize + frameA.size() + frameB.size());

  const Expansion e = expandBytes(packed);
  EXPECT_EQ(e.run.status, 0) << e.run.err;
  ASSERT_TRUE(e.output);
  // Segments 0 and 1 each give 900 + 1700 bytes and segment 2 gives 1700, so shared input is
  // written out in full each time.
  EXPECT_TRUE(body(*e.output) == concat({a, b, a, b, b}));
  expectRewrittenHeader(packed, *e.output);
}

TEST(ExpandImage, ZeroSizeSegments) {
  // All three empty: just the header, byte 12 already 0 stays 0.
  ImageLayout empty;
  const Bytes packedEmpty = pack::buildImage(empty);
  const Expansion e0 = expandBytes(packedEmpty);
  EXPECT_EQ(e0.run.status, 0) << e0.run.err;
  EXPECT_EQ(e0.run.out, "ok 256 bytes\n");
  ASSERT_TRUE(e0.output);
  EXPECT_EQ(e0.output->size(), 256u);
  expectRewrittenHeader(packedEmpty, *e0.output);

  // Empty segments between and after others, one stored as an empty frame and a
  // skippable frame: each takes the offset of what follows it.
  const Bytes c0 = textOf(123, 7);
  ImageLayout layout;
  layout.headerTemplate = pack::patternedHeader();
  layout.segments[0] = segmentOf(c0);
  // The stored bytes are not empty here, but they decode to nothing, which agrees with the size
  // left at 0.
  layout.segments[1].stored = plainStream({});
  pack::writeSkippableFrame(layout.segments[1].stored, 15, {});
  const Bytes packed = pack::buildImage(layout);
  const Expansion e = expandBytes(packed);
  EXPECT_EQ(e.run.status, 0) << e.run.err;
  EXPECT_EQ(e.run.out, "ok 379 bytes\n");
  ASSERT_TRUE(e.output);
  // 256 + 123 = 379. Segments 1 and 2 are both empty, so both offsets equal the end of the file.
  EXPECT_EQ(loadLE32(&(*e.output)[pack::segmentFileOffsetAt(1)]), 379u);
  EXPECT_EQ(loadLE32(&(*e.output)[pack::segmentFileOffsetAt(2)]), e.output->size());
  expectRewrittenHeader(packed, *e.output);
}

TEST(ExpandImage, ShippedSampleExpands) {
  const auto packed = test::readFile(SAMPLE_IMAGE_PATH);
  ASSERT_TRUE(packed) << SAMPLE_IMAGE_PATH;
  ASSERT_GE(packed->size(), pack::kImageHeaderSize);
  std::uint32_t total = pack::kImageHeaderSize;
  // The sample's content is not known here, so the expected length comes from its own header; the
  // decoded bytes themselves are not compared.
  for (unsigned i = 0; i < pack::kSegmentCount; ++i) total += loadLE32(&(*packed)[pack::segmentSizeAt(i)]);

  const Expansion e = expandBytes(*packed);
  EXPECT_EQ(e.run.status, 0) << e.run.err;
  EXPECT_EQ(e.run.out, "ok " + std::to_string(total) + " bytes\n");
  ASSERT_TRUE(e.output);
  EXPECT_EQ(e.output->size(), total);
  expectRewrittenHeader(*packed, *e.output);
}

TEST(ExpandImage, PackedImageFromAPipe) {
  // Segment 0 is larger than the first buffer a stream is read into, so the buffer grows.
  ImageLayout layout;
  layout.headerTemplate = pack::patternedHeader();
  layout.segments[0] = segmentOf(textOf(1500000, 7));
  layout.segments[1] = segmentOf(textOf(300, 8));
  const Bytes packed = pack::buildImage(layout);
  // The run on a regular file is the reference: the piped run must give the same message and the
  // same bytes.
  const Expansion fromFile = expandBytes(packed);
  ASSERT_EQ(fromFile.run.status, 0) << fromFile.run.err;

  test::TempDir dir;
  const std::string in = dir.file("packed.img");
  const std::string out = dir.file("expanded.img");
  test::writeFile(in, packed);
  // "sh" fills $0, so the two paths arrive as $1 and $2 and need no quoting of their own. A
  // pipeline returns the status of its last command, so r.status is that of undrux, not of cat.
  const test::CommandResult r =
      test::runCommand({test::kHostShell, "-c", "cat \"$1\" | " + test::shellWord(UNDRUX_PATH) + " /dev/stdin \"$2\"", "sh", in, out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, fromFile.run.out);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(test::readFile(out) == fromFile.output);
}

}  // namespace
}  // namespace drux::e2e
