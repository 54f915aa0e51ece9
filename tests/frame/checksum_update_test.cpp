// The frame checksum fed piece by piece gives the one-shot hash of the whole, whether the
// pieces keep the hash's buffer empty (whole stripes) or leave bytes waiting in it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "common/inline_xxhash.h"

namespace drux {
namespace {

TEST(ChecksumUpdate, PiecesHashAsTheWhole) {
  std::vector<std::uint8_t> data(4096 + 77);
  std::mt19937 random(7);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(random());

  const std::vector<std::vector<std::size_t>> splits = {
      {4096, 77},              // whole stripes, then a tail
      {5, 27, 64, 1000, 3000},  // a buffered start completed to a stripe, then odd pieces
      {31, 1, 0, 33, 95},       // pieces around the stripe size, an empty one among them
      {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 64},
  };
  for (const auto& split : splits) {
    XXH64_state_t state;
    XXH64_reset(&state, 0);
    std::size_t fed = 0;
    for (const std::size_t piece : split) {
      updateChecksum(&state, data.data() + fed, piece);
      fed += piece;
    }
    updateChecksum(&state, data.data() + fed, data.size() - fed);
    EXPECT_EQ(XXH64_digest(&state), XXH64(data.data(), data.size(), 0)) << "first piece " << split.front();
  }
}

}  // namespace
}  // namespace drux
