/*
 * Checks how Huffman weights are recovered from a description, stored either directly as 4-bit
 * values or FSE-compressed. Helpers encode a full list of weights, leaving out the last one;
 * readStats() must give back the whole list, the table log and the number of bytes used. The
 * remaining tests look at the limits and at descriptions that must be refused.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "entropy/huffman.h"
#include "huffman_test_support.h"

namespace drux {
namespace {

struct Stats {
  DecodeResult result;
  std::vector<std::uint8_t> weights;  // every symbol's, the implied last one included
  std::uint32_t tableLog;
};

Stats readStats(const std::vector<std::uint8_t>& description) {
  alignas(8) static std::uint8_t workspace[kHufWorkspaceSize];
  std::uint8_t weights[256];
  std::uint32_t rankStats[kHufTableLogMax + 1];
  std::uint32_t nbSymbols = 0;
  Stats stats{};
  stats.result = HUF_readStats(weights, sizeof weights, rankStats, &nbSymbols, &stats.tableLog, description.data(),
                               description.size(), workspace, sizeof workspace, false);
  // The weights are copied on success only, so a failed read leaves the list empty.
  if (!isError(stats.result)) stats.weights.assign(weights, weights + nbSymbols);
  return stats;
}

TEST(HufReadStats, DirectWeights) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> weights;
    unsigned tableLog;
  };
  // Each weight w adds 2^(w-1), and the implied last weight must bring the sum to 2^tableLog. For
  // 2, 0, 1, 1 that is 2 + 1 + 1 = 4, so the table log is 2.
  const Case cases[] = {
      {"h = 128: one stated weight", {1, 1}, 1},
      {"odd count: spare nibble", {4, 3, 2, 0, 1, 1}, 4},
      {"even count", {2, 0, 1, 1}, 2},
      {"absent symbols, log 12", {12, 0, 0, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 1}, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto description = test::directDescription(c.weights);
    const Stats stats = readStats(description);
    ASSERT_FALSE(isError(stats.result)) << resultName(stats.result);
    EXPECT_EQ(stats.result, description.size());
    EXPECT_EQ(stats.weights, c.weights);
    EXPECT_EQ(stats.tableLog, c.tableLog);
  }
}

TEST(HufReadStats, FseCompressedWeights) {
  // Stated weights 3, 0, 2, 1 and 0 (in the 0..3 alphabet of the counts 16, 8, 4, 4),
  // total 4 + 2 + 1 = 7: table log 3 and an implied weight 1.
  const std::vector<std::uint8_t> weights = {3, 0, 2, 1, 0, 1};
  const auto description = test::fseDescription(weights);
  const Stats stats = readStats(description);
  ASSERT_FALSE(isError(stats.result)) << resultName(stats.result);
  EXPECT_EQ(stats.result, description.size());
  EXPECT_EQ(stats.weights, weights);
  EXPECT_EQ(stats.tableLog, 3u);

  // 255 stated weights of 1 fill the output exactly (256 symbols, table log 8); one more
  // does not fit.
  const Stats full = readStats(test::fseDescription(std::vector<std::uint8_t>(256, 1)));
  ASSERT_FALSE(isError(full.result)) << resultName(full.result);
  EXPECT_EQ(full.weights.size(), 256u);
  EXPECT_EQ(full.tableLog, 8u);
  EXPECT_TRUE(isError(readStats(test::fseDescription(std::vector<std::uint8_t>(257, 1))).result));
}

TEST(HufReadStats, WeightTableLogAboveSixFails) {
  // Counts 3 and 2^t - 3 over weights 0 and 1; the same stated weights 1, 0 (implied 1)
  // pass at table log 6 and fail at 7.
  for (unsigned tableLog : {6u, 7u}) {
    SCOPED_TRACE(tableLog);
    const std::int16_t big = static_cast<std::int16_t>((1 << tableLog) - 3);
    // The top digit 2^t - 1 stands for a total of 2^t, and 3 is the running count after weight 0.
    // At log 6 this describes the counts 3 and 61, which must match those handed to the encoder
    // below.
    const auto table = test::smallDescription(false, 1, tableLog, (1u << tableLog) - 1, 3);
    const Stats stats = readStats(test::fseDescription({1, 0, 1}, table, {3, big}, tableLog));
    EXPECT_EQ(isError(stats.result), tableLog == 7) << resultName(stats.result);
  }
}

TEST(HufReadStats, RejectsInvalidDescriptions) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  auto cut = [](std::vector<std::uint8_t> v) {
    v.pop_back();
    return v;
  };
  // The helpers do not store the last listed weight, so a 0 there is a placeholder. Stated 2, 2, 1
  // add up to 2 + 2 + 1 = 5, and the 3 missing to 8 is no power of two. Stated 2, 2, 2 add up to 6
  // and imply another 2, leaving no symbol of weight 1. Weights 13 and 1 make 4097, which needs
  // 2^13.
  const Case cases[] = {
      {"no input", {}},
      {"direct weights cut short", cut(test::directDescription({4, 3, 2, 0, 1, 1}))},
      {"compressed weights cut short", cut(test::fseDescription({3, 0, 2, 1, 0, 1}))},
      {"stated 2, 2, 1: remainder 3", test::directDescription({2, 2, 1, 0})},
      {"weight 13", {0x81, 0xD0}},
      {"all stated weights 0", test::directDescription({0, 0, 0, 0})},
      {"no weight-1 symbols", test::directDescription({2, 2, 2, 0})},
      {"table log 13", test::directDescription({13, 1, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorCodeOf(readStats(c.bytes).result), static_cast<unsigned>(ErrorCode::corruptionDetected));
  }
}

}  // namespace
}  // namespace drux
