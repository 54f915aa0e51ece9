#include "pack/entropy/bit_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "entropy/bit_stream.h"

namespace drux::pack {
namespace {

TEST(BitWriter, WritesValuesLowEndFirstThenTheMarker) {
  std::uint8_t out[8] = {};
  BitCStream bitC;
  BIT_initCStream(&bitC, out, sizeof out);
  BIT_addBits(&bitC, 5, 3);
  BIT_addBits(&bitC, 1, 2);
  ASSERT_EQ(BIT_closeCStream(&bitC), 1u);
  EXPECT_EQ(out[0], 0x2D);
}

TEST(BitWriter, AddBitsIgnoresBitsAboveTheWidth) {
  std::uint8_t out[8] = {};
  BitCStream bitC;
  BIT_initCStream(&bitC, out, sizeof out);
  BIT_addBits(&bitC, 0xFD, 3);  // only 101 is written
  BIT_addBits(&bitC, 0xFFFF, 0);
  BIT_addBits(&bitC, 0x1, 2);
  ASSERT_EQ(BIT_closeCStream(&bitC), 1u);
  EXPECT_EQ(out[0], 0x2D);
}

// Random widths up to the most a flush allows, with a flush after each value; the reader
// must return every value in reverse order and end exactly at the stream's start.
TEST(BitWriter, BackwardReaderGetsEveryValueBack) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937_64 rng(seed);
    const std::size_t nbValues = rng() % 300;
    std::vector<std::pair<std::uint64_t, unsigned>> values;
    std::size_t totalBits = 0;
    for (std::size_t i = 0; i < nbValues; ++i) {
      const unsigned width = static_cast<unsigned>(rng() % (kBitWriterMaxAddBits + 1));
      const std::uint64_t value = width == 0 ? 0 : rng() >> (64 - width);
      values.emplace_back(value, width);
      totalBits += width;
    }
    std::vector<std::uint8_t> out(totalBits / 8 + 1);  // exactly the size needed
    BitCStream bitC;
    BIT_initCStream(&bitC, out.data(), out.size());
    for (auto [value, width] : values) {
      BIT_addBits(&bitC, value, width);
      BIT_flushBits(&bitC);
    }
    ASSERT_EQ(BIT_closeCStream(&bitC), out.size()) << "seed " << seed;

    BitDStream bitD;
    ASSERT_FALSE(isError(BIT_initDStream(&bitD, out.data(), out.size())));
    for (std::size_t i = values.size(); i-- > 0;) {
      ASSERT_EQ(BIT_readBits(&bitD, values[i].second), values[i].first) << "seed " << seed << " value " << i;
      BIT_reloadDStream(&bitD);
    }
    EXPECT_TRUE(BIT_endOfDStream(&bitD)) << "seed " << seed;
  }
}

// Every capacity below the stream's size reports 0 without writing past the end (the
// destination is sized exactly, so a stray byte trips the address sanitizer).
TEST(BitWriter, TooSmallDestinationReportsZero) {
  constexpr std::size_t kNeeded = 21;  // 20 whole bytes of data, then the marker byte
  for (std::size_t capacity = 0; capacity <= kNeeded + 2; ++capacity) {
    std::vector<std::uint8_t> out(capacity);
    BitCStream bitC;
    BIT_initCStream(&bitC, out.data(), out.size());
    for (int i = 0; i < 4; ++i) {
      BIT_addBits(&bitC, 0xA5A5A5A5A5ull, 40);
      BIT_flushBits(&bitC);
    }
    const std::size_t size = BIT_closeCStream(&bitC);
    EXPECT_EQ(size, capacity >= kNeeded ? kNeeded : 0u) << "capacity " << capacity;
  }
}

}  // namespace
}  // namespace drux::pack
