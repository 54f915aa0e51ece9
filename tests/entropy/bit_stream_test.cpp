/*
 * Checks the reader of backward bit streams: starting on a byte range, reading fields, reloading,
 * and telling an exact end from an overrun. Such a stream is read from its last byte towards its
 * first, and the highest set bit of the last byte is a marker above the data. Small streams are
 * worked out by hand and placed behind filler by embed(); long ones come from
 * BackwardStreamBuilder with random fields.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "entropy/bit_stream.h"
#include "entropy_test_support.h"

namespace drux {
namespace {

// A stream of `bytes` placed at the end of a larger block, the way streams sit inside a
// compressed block.
struct EmbeddedStream {
  std::vector<std::uint8_t> block;
  // Worked out from block on each call, so it stays right when the struct is copied or moved.
  const std::uint8_t* data() const { return block.data() + block.size() - size; }
  std::size_t size;
};

// The 16 filler bytes are nonzero, so a read that strays before the stream picks up wrong bits
// instead of harmless zeros.
EmbeddedStream embed(const std::vector<std::uint8_t>& bytes) {
  EmbeddedStream s{std::vector<std::uint8_t>(16 + bytes.size(), 0x5A), bytes.size()};
  std::copy(bytes.begin(), bytes.end(), s.block.end() - static_cast<std::ptrdiff_t>(bytes.size()));
  return s;
}

TEST(BitStream, ReadsValuesInReverseOrderOfWriting) {
  // 5 in 3 bits, then 1 in 2 bits, then the marker: 0x2D.
  const EmbeddedStream stream = embed({0x2D});
  BitDStream bitD;
  ASSERT_EQ(BIT_initDStream(&bitD, stream.data(), stream.size), 1u);
  EXPECT_EQ(BIT_readBits(&bitD, 2), 1u);
  EXPECT_EQ(BIT_readBits(&bitD, 3), 5u);
  EXPECT_EQ(BIT_reloadDStream(&bitD), BitStatus::completed);
  EXPECT_TRUE(BIT_endOfDStream(&bitD));
}

TEST(BitStream, MarkerOnlyStreamHasNoDataBits) {
  const EmbeddedStream stream = embed({0x01});
  BitDStream bitD;
  ASSERT_EQ(BIT_initDStream(&bitD, stream.data(), stream.size), 1u);
  EXPECT_TRUE(BIT_endOfDStream(&bitD));
  // The value is not checked, as no data bit is left. The reload afterwards is what reports the
  // overrun, and an overrun stream no longer counts as ended.
  BIT_readBits(&bitD, 1);
  EXPECT_EQ(BIT_reloadDStream(&bitD), BitStatus::overflow);
  EXPECT_FALSE(BIT_endOfDStream(&bitD));
}

TEST(BitStream, RejectsEmptyRangeAndMissingMarker) {
  BitDStream bitD;
  const std::vector<std::uint8_t> shortStream = {0x12, 0x00};
  // Both streams end in a zero byte and so lack a marker, yet the error differs with length: two
  // bytes give corruptionDetected, nine give generic.
  const std::vector<std::uint8_t> longStream = {1, 2, 3, 4, 5, 6, 7, 8, 0};
  EXPECT_EQ(errorCodeOf(BIT_initDStream(&bitD, shortStream.data(), 0)), static_cast<unsigned>(ErrorCode::srcSizeWrong));
  EXPECT_EQ(errorCodeOf(BIT_initDStream(&bitD, shortStream.data(), shortStream.size())),
            static_cast<unsigned>(ErrorCode::corruptionDetected));
  EXPECT_EQ(errorCodeOf(BIT_initDStream(&bitD, longStream.data(), longStream.size())),
            static_cast<unsigned>(ErrorCode::generic));
}

TEST(BitStream, ReloadsAcrossLongStreamsAndEndsExactly) {
  std::mt19937 rng(11);
  for (unsigned round = 0; round < 40; ++round) {
    // Between 0 and 199 fields of 0 to 24 bits, so empty streams and zero-width reads can occur.
    // The fixed seed repeats the same fields on every run.
    const std::size_t count = test::randomBelow(rng, 200);
    std::vector<std::pair<std::uint64_t, unsigned>> fields;
    test::BackwardStreamBuilder builder;
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned nbBits = test::randomBelow(rng, 25);
      const std::uint64_t value = nbBits == 0 ? 0 : (std::uint64_t{rng()} & ((std::uint64_t{1} << nbBits) - 1));
      fields.emplace_back(value, nbBits);
      builder.add(value, nbBits);
    }
    const std::vector<std::uint8_t> stream = builder.finish();
    BitDStream bitD;
    ASSERT_FALSE(isError(BIT_initDStream(&bitD, stream.data(), stream.size())));
    for (const auto& [value, nbBits] : fields) {
      ASSERT_EQ(BIT_readBits(&bitD, nbBits), value);
      // Reloading after every field must not report an overflow, even after the last one, where
      // the stream is used up exactly.
      ASSERT_NE(BIT_reloadDStream(&bitD), BitStatus::overflow);
    }
    EXPECT_TRUE(BIT_endOfDStream(&bitD)) << "round " << round;
  }
}

}  // namespace
}  // namespace drux
