// Every way a call can be refused returns an error value with a clear name: missing
// buffers, too little room, damaged input, bad levels, images that cannot be handled.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "api_test_support.h"
#include "undrux/image_header.h"

namespace drux::api_test {
namespace {

// Counts and errors share one size_t: a small value such as 12345 must read as success with code
// 0, and zero minus a code must read as that error.
TEST(ApiErrors, VersionAndNames) {
  EXPECT_STREQ(drux_version_string(), DRUX_VERSION_STRING);
  char expected[32];
  // Built from the three numbers, so that a version change made in the string or in the numbers
  // alone fails here.
  std::snprintf(expected, sizeof expected, "%d.%d.%d", DRUX_VERSION_MAJOR, DRUX_VERSION_MINOR, DRUX_VERSION_PATCH);
  EXPECT_STREQ(drux_version_string(), expected);

  EXPECT_FALSE(drux_is_error(0));
  EXPECT_FALSE(drux_is_error(12345));
  EXPECT_STREQ(drux_error_name(12345), "No error detected");
  EXPECT_EQ(drux_error_code(12345), 0u);
  EXPECT_STREQ(drux_error_name(size_t{0} - DRUX_ERROR_SRC_SIZE_WRONG), "Src size is incorrect");
  // Every code of the interface has a name of its own.
  for (const unsigned code : {DRUX_ERROR_GENERIC, DRUX_ERROR_CORRUPTION, DRUX_ERROR_CHECKSUM, DRUX_ERROR_MEMORY,
                              DRUX_ERROR_DST_TOO_SMALL, DRUX_ERROR_SRC_SIZE_WRONG, DRUX_ERROR_DST_NULL,
                              DRUX_ERROR_SRC_NULL, DRUX_ERROR_NOT_AN_IMAGE, DRUX_ERROR_IMAGE_TOO_LARGE,
                              DRUX_ERROR_LEVEL, DRUX_ERROR_SEGMENT_SIZE_WRONG, DRUX_ERROR_NOT_EXPANDED}) {
    // Unsigned subtraction wraps: a code of 2 gives the largest size_t minus 1. Errors therefore
    // sit at the top of the range, far from real byte counts.
    const std::size_t result = std::size_t{0} - code;
    EXPECT_TRUE(drux_is_error(result)) << code;
    EXPECT_EQ(drux_error_code(result), code);
    EXPECT_STRNE(drux_error_name(result), "Unspecified error code") << code;
  }
}

// One row of a refusal table. The library call has already run when the row is built, so the row
// holds its return value; `call` is only the label printed when an expectation fails.
struct Refusal {
  const char* call;
  std::size_t result;
  unsigned code;
};

// EXPECT rather than ASSERT, so that one wrong row does not hide the rows after it.
void expectRefusals(const std::vector<Refusal>& refusals) {
  for (const Refusal& r : refusals) {
    EXPECT_TRUE(drux_is_error(r.result)) << r.call;
    EXPECT_EQ(drux_error_code(r.result), r.code) << r.call << ": " << drux_error_name(r.result);
  }
}

// A null pointer with a nonzero size is a missing buffer and gets a NULL code. A null destination
// with size 0 is an empty one, so the segment calls answer that there is too little room. A null
// image of size 0 is refused as not being an image.
TEST(ApiErrors, MissingBuffersAndTooLittleRoom) {
  const Bytes input = samples::textLike(5, 5000);
  const Bytes stream = compressed(input, 3).bytes;
  const Bytes packed = packedImage(expandedImage(sampleSegments()), 3).bytes;
  // One byte less than the decoded size, the closest a destination can come to being large enough.
  Bytes room(input.size() - 1);
  Bytes big(1 << 20);
  // Starts as a valid segment index, so that the check after the table can tell whether the expand
  // calls stored anything.
  unsigned failed = 0;
  expectRefusals({
      {"decompress NULL src", drux_decompress_segment(room.data(), room.size(), nullptr, 10), DRUX_ERROR_SRC_NULL},
      {"decompress NULL dst", drux_decompress_segment(nullptr, 10, stream.data(), stream.size()), DRUX_ERROR_DST_NULL},
      {"decompress no room", drux_decompress_segment(nullptr, 0, stream.data(), stream.size()),
       DRUX_ERROR_DST_TOO_SMALL},
      {"decompress one byte short", drux_decompress_segment(room.data(), room.size(), stream.data(), stream.size()),
       DRUX_ERROR_DST_TOO_SMALL},
      {"compress NULL src", drux_compress_segment(big.data(), big.size(), nullptr, 10, 3), DRUX_ERROR_SRC_NULL},
      {"compress NULL dst", drux_compress_segment(nullptr, 10, input.data(), input.size(), 3), DRUX_ERROR_DST_NULL},
      {"compress no room", drux_compress_segment(nullptr, 0, input.data(), input.size(), 3), DRUX_ERROR_DST_TOO_SMALL},
      {"compress one byte short",
       drux_compress_segment(big.data(), stream.size() - 1, input.data(), input.size(), 3), DRUX_ERROR_DST_TOO_SMALL},
      {"expand NULL", drux_expand_image(nullptr, 0, nullptr, 0, &failed), DRUX_ERROR_NOT_AN_IMAGE},
      {"expand NULL src", drux_expand_image(big.data(), big.size(), nullptr, 300, &failed), DRUX_ERROR_SRC_NULL},
      {"expand NULL dst", drux_expand_image(nullptr, 10, packed.data(), packed.size(), &failed), DRUX_ERROR_DST_NULL},
      {"expand no room", drux_expand_image(big.data(), 256, packed.data(), packed.size(), &failed),
       DRUX_ERROR_DST_TOO_SMALL},
      {"expanded size NULL", static_cast<std::size_t>(drux_expanded_image_size(nullptr, 0)), DRUX_ERROR_NOT_AN_IMAGE},
      {"pack NULL", drux_pack_image(nullptr, 0, nullptr, 0, 3, 1), DRUX_ERROR_NOT_AN_IMAGE},
      {"pack bound NULL", drux_pack_image_bound(nullptr, 0), DRUX_ERROR_NOT_AN_IMAGE},
      {"pack NULL src", drux_pack_image(big.data(), big.size(), nullptr, 300, 3, 1), DRUX_ERROR_SRC_NULL},
      {"pack empty", drux_pack_image(big.data(), 300, packed.data(), 0, 3, 1), DRUX_ERROR_NOT_AN_IMAGE},
  });
  // NULL with a size of 0 is an empty buffer.
  EXPECT_EQ(drux_decompress_segment(nullptr, 0, nullptr, 0), drux_decompress_segment(room.data(), 0, input.data(), 0));
  // Empty input still yields a stream, whose size must match what the helper gets for an empty
  // buffer at the same level.
  EXPECT_EQ(drux_compress_segment(big.data(), big.size(), nullptr, 0, 3), compressed({}, 3).bytes.size());
  // These refusals concern the call as a whole, so no segment is blamed for them.
  EXPECT_EQ(failed, DRUX_NO_SEGMENT);
  // The pointer for the failed segment is optional, and a successful expansion returns the same
  // size that the size query gives.
  EXPECT_EQ(drux_expand_image(big.data(), big.size(), packed.data(), packed.size(), nullptr),
            drux_expanded_image_size(packed.data(), packed.size()));
}

// The buffers and sizes are good in each call here, which leaves the level as the only reason to
// refuse.
TEST(ApiErrors, BadLevels) {
  const Bytes input = samples::textLike(6, 1000);
  const Bytes image = expandedImage(sampleSegments());
  // Sized by the bound for this image, so that the pack call cannot fail for want of room instead.
  Bytes room(drux_pack_image_bound(image.data(), image.size()));
  // Both sides of the valid range: just outside it (0 and the maximum plus one) and further away.
  for (const int level : {0, -1, DRUX_MAX_LEVEL + 1, 1000}) {
    // The row labels repeat in each round, so the trace is what tells which level failed.
    SCOPED_TRACE(level);
    expectRefusals({
        {"compress", drux_compress_segment(room.data(), room.size(), input.data(), input.size(), level),
         DRUX_ERROR_LEVEL},
        {"compress_ex", drux_compress_segment_ex(room.data(), room.size(), input.data(), input.size(), level, 1, 1),
         DRUX_ERROR_LEVEL},
        {"pack", drux_pack_image(room.data(), room.size(), image.data(), image.size(), level, 1), DRUX_ERROR_LEVEL},
    });
  }
}

TEST(ApiErrors, ImagesThatCannotBeHandled) {
  // Used twice: as the base for the oversized header below, and as an image that packing must
  // refuse because it is not in expanded form.
  const Bytes packed = packedImage(expandedImage(sampleSegments()), 3).bytes;
  const Bytes image = expandedImage(sampleSegments());
  Bytes tooLarge = packed;  // 256 + sizes just past 2^32 - 1
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    SegmentEntry e = readSegmentEntry(tooLarge.data(), i);
    // With a 256-byte header and three segments, the first size is 2^32 - 258 and the others are 1
    // each: 256 + (2^32 - 258) + 2 = 2^32, one more than the largest size allowed.
    e.size = i == 0 ? 0xFFFFFFFFu - kImageHeaderSize - 1 : 1;
    writeSegmentEntry(tooLarge.data(), i, e);
  }
  Bytes outside = image;  // segment 1 runs one byte past the end
  {
    SegmentEntry e = readSegmentEntry(outside.data(), 1);
    // Offset plus size comes to the image's length plus one. In an image of 1000 bytes, a segment
    // of 100 would start at 901 and end at 1001.
    e.fileOffset = static_cast<std::uint32_t>(outside.size() - e.size + 1);
    writeSegmentEntry(outside.data(), 1, e);
  }
  // One byte short of a header, the longest input that still cannot hold one.
  const Bytes shortImage(kImageHeaderSize - 1, 0);
  // Far smaller than the 2^32 bytes that tooLarge announces, yet that row expects the
  // image-too-large code: the limit on the image has to win over the lack of room.
  Bytes room(1 << 20);
  unsigned failed = 0;
  expectRefusals({
      {"expanded size short", static_cast<std::size_t>(drux_expanded_image_size(shortImage.data(), shortImage.size())),
       DRUX_ERROR_NOT_AN_IMAGE},
      {"expand short", drux_expand_image(room.data(), room.size(), shortImage.data(), shortImage.size(), &failed),
       DRUX_ERROR_NOT_AN_IMAGE},
      {"expanded size too large",
       static_cast<std::size_t>(drux_expanded_image_size(tooLarge.data(), tooLarge.size())),
       DRUX_ERROR_IMAGE_TOO_LARGE},
      {"expand too large", drux_expand_image(room.data(), room.size(), tooLarge.data(), tooLarge.size(), &failed),
       DRUX_ERROR_IMAGE_TOO_LARGE},
      {"pack short", drux_pack_image(room.data(), room.size(), shortImage.data(), shortImage.size(), 3, 1),
       DRUX_ERROR_NOT_AN_IMAGE},
      {"pack packed", drux_pack_image(room.data(), room.size(), packed.data(), packed.size(), 3, 1),
       DRUX_ERROR_NOT_EXPANDED},
      {"pack bound packed", drux_pack_image_bound(packed.data(), packed.size()), DRUX_ERROR_NOT_EXPANDED},
      {"pack outside", drux_pack_image(room.data(), room.size(), outside.data(), outside.size(), 3, 1),
       DRUX_ERROR_SRC_SIZE_WRONG},
      {"pack no room", drux_pack_image(room.data(), 1000, image.data(), image.size(), 3, 1),
       DRUX_ERROR_DST_TOO_SMALL},
  });
  // A header that is refused outright must not be reported as the failure of a particular segment.
  EXPECT_EQ(failed, DRUX_NO_SEGMENT);
  // Exactly 2^32 - 1 is still expandable.
  SegmentEntry e = readSegmentEntry(tooLarge.data(), 0);
  // Takes the announced total from 2^32 to 2^32 - 1, so the two checks together pin the limit from
  // both sides.
  e.size -= 1;
  writeSegmentEntry(tooLarge.data(), 0, e);
  EXPECT_EQ(drux_expanded_image_size(tooLarge.data(), tooLarge.size()), 0xFFFFFFFFull);
}

// Any bytes at all: random images and streams give a count or an error, never a crash
// (the sanitizer build checks every access).
TEST(ApiErrors, GarbageInput) {
  // Larger than any image the reduced sizes below can announce: 256 + 3 * 4095 = 12541 bytes, so
  // lack of room does not end the expansion early.
  Bytes room(1 << 16);
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    // Lengths run from 77 bytes (seed 1) to 2664 (seed 200). Up to seed 14 (246 bytes) the input
    // is shorter than a header and its entries are left alone; from seed 15 (259 bytes) they are
    // rewritten.
    Bytes garbage = samples::randomBytes(seed, 64 + seed * 13);
    const std::size_t segment = drux_decompress_segment(room.data(), room.size(), garbage.data(), garbage.size());
    EXPECT_TRUE(drux_is_error(segment) || segment <= room.size());
    // Small announced sizes, so that the image is looked at rather than refused at once.
    for (unsigned i = 0; i < kSegmentCount && garbage.size() >= kImageHeaderSize; ++i) {
      SegmentEntry e = readSegmentEntry(garbage.data(), i);
      e.size %= 4096;
      // The segment starts inside the input, but its stored bytes may still run past the end, so
      // both readable and overrunning segments can occur.
      e.fileOffset %= static_cast<std::uint32_t>(garbage.size());
      e.storedSize %= 512;
      writeSegmentEntry(garbage.data(), i, e);
    }
    unsigned failed = 0;
    const std::size_t image = drux_expand_image(room.data(), room.size(), garbage.data(), garbage.size(), &failed);
    if (drux_is_error(image)) {
      // Either a real segment index or the marker for none; any other value would mislead a caller
      // that uses it as an index.
      EXPECT_TRUE(failed < kSegmentCount || failed == DRUX_NO_SEGMENT);
    } else {
      EXPECT_EQ(image, drux_expanded_image_size(garbage.data(), garbage.size()));
    }
  }
}

}  // namespace
}  // namespace drux::api_test
