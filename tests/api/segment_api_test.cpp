// Segment streams through the C interface: round trips at every level, the packer's own
// bytes, the bound, and the thread count and checksum switches.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "api_test_support.h"
#include "pack/block/compression_level.h"
#include "pack/block/parallel_compressor.h"

namespace drux::api_test {
namespace {

// What drux writes for one segment: the packer's entry point with the level's options.
Bytes packerStream(const Bytes& input, int level, bool checksum = true, unsigned threads = 1) {
  pack::CompressOptions options = pack::optionsForLevel(level);
  options.checksum = checksum;
  const std::array<pack::ByteView, 1> segments = {pack::ByteView(input)};
  return pack::compressSegments(segments, options, threads)[0];
}

struct Input {
  const char* name;
  Bytes bytes;
};

std::vector<Input> inputs() {
  return {
      {"empty", {}},
      {"one byte", {0x5A}},
      {"text", samples::textLike(7, 150000)},
      {"repeats", samples::longRepeats(8, 300000)},
      // Incompressible: every block is stored raw, the case the bound is made for.
      {"random", samples::randomBytes(9, 200000)},
  };
}

TEST(SegmentApi, RoundTripsAtEveryLevelWithThePackersBytes) {
  for (const Input& input : inputs()) {
    for (int level = DRUX_MIN_LEVEL; level <= DRUX_MAX_LEVEL; ++level) {
      SCOPED_TRACE(std::string(input.name) + " at level " + std::to_string(level));
      // The destination is exactly the bound: packing never needs more.
      const Written packed = compressed(input.bytes, level);
      ASSERT_FALSE(drux_is_error(packed.result)) << drux_error_name(packed.result);
      EXPECT_EQ(packed.bytes, packerStream(input.bytes, level));

      Bytes back(input.bytes.size());
      const std::size_t size = drux_decompress_segment(back.data(), back.size(), packed.bytes.data(), packed.bytes.size());
      ASSERT_EQ(size, input.bytes.size()) << drux_error_name(size);
      EXPECT_EQ(back, input.bytes);
    }
  }
}

TEST(SegmentApi, ThreadsAndChecksumSwitch) {
  const Bytes input = samples::textLike(11, 400000);
  for (const bool checksum : {true, false}) {
    SCOPED_TRACE(checksum ? "with checksums" : "without checksums");
    Bytes packed(drux_compress_bound(input.size()));
    const std::size_t size = drux_compress_segment_ex(packed.data(), packed.size(), input.data(), input.size(),
                                                      DRUX_DEFAULT_LEVEL, 0, checksum ? 1 : 0);
    ASSERT_FALSE(drux_is_error(size)) << drux_error_name(size);
    packed.resize(size);
    EXPECT_EQ(packed, packerStream(input, DRUX_DEFAULT_LEVEL, checksum, 2));

    // With checksums a changed byte never goes unnoticed; without, it may decode quietly.
    Bytes back(input.size());
    packed[packed.size() / 2] ^= 0x01;
    const std::size_t damaged = drux_decompress_segment(back.data(), back.size(), packed.data(), packed.size());
    if (checksum) {
      EXPECT_TRUE(drux_is_error(damaged));
    }
  }
}

TEST(SegmentApi, BoundGrowsWithTheInputAndRefusesOverflow) {
  EXPECT_GT(drux_compress_bound(0), 0u);
  EXPECT_GE(drux_compress_bound(1u << 30), (1u << 30) + 3u * ((1u << 30) / (128u * 1024)));
  EXPECT_EQ(drux_compress_bound(SIZE_MAX), 0u);
}

}  // namespace
}  // namespace drux::api_test
