#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "entropy/fse.h"
#include "entropy/interpolation_table.h"
#include "entropy/sequence_codes.h"
#include "entropy_test_support.h"

namespace drux {
namespace {

struct Decoded {
  DecodeResult result;
  unsigned maxSV;
  unsigned tableLog;
  std::vector<std::int16_t> counts;
};

// Reads a description with `admitted` as the largest symbol value the caller admits.
// `bytes` is the whole rest of the section.
Decoded readDescription(const std::vector<std::uint8_t>& bytes, unsigned admitted) {
  Decoded d{};
  std::vector<std::int16_t> counts(admitted + 1, 0x7777);
  d.maxSV = admitted;
  d.result = FSE_readNCount(counts.data(), &d.maxSV, &d.tableLog, bytes.data(), bytes.size());
  if (!isError(d.result)) counts.resize(d.maxSV + 1);
  d.counts = counts;
  return d;
}

std::vector<std::uint8_t> withTrailingByte(std::vector<std::uint8_t> bytes) {
  bytes.push_back(0xAA);
  return bytes;
}

std::vector<std::uint8_t> packHeaderDigits(bool lowProbability, unsigned maxSV, unsigned tableLog, unsigned topDigit,
                                           std::uint64_t rest) {
  return withTrailingByte(test::smallDescription(lowProbability, maxSV, tableLog, topDigit, rest));
}

const std::vector<std::uint8_t> kLiteralLengthDescription = {0x91, 0x7E, 0xC8, 0x61, 0x12, 0x75, 0xF6, 0xA4, 0x12,
                                                             0x52, 0x28, 0xB9, 0xEE, 0x15, 0xEB, 0x04, 0x11, 0x02};

TEST(InterpolationTable, LastEntriesWalkEverySmallerInterval) {
  const InterpolationEntry expected8[] = {{4, 0, 8}, {6, 4, 8}, {7, 6, 8}, {5, 4, 6},
                                          {2, 0, 4}, {3, 2, 4}, {1, 0, 2}, {0, 0, 1}};
  for (unsigned i = 0; i < 8; ++i) {
    const InterpolationEntry& e = interpolation_table[kInterpolationSize - 8 + i];
    EXPECT_EQ(e.mid, expected8[i].mid) << i;
    EXPECT_EQ(e.lo, expected8[i].lo) << i;
    EXPECT_EQ(e.hi, expected8[i].hi) << i;
  }
  std::vector<int> seen(kInterpolationSize, 0);
  for (const InterpolationEntry& e : interpolation_table) ++seen[e.mid];
  for (unsigned m = 0; m < kInterpolationSize; ++m) EXPECT_EQ(seen[m], 1) << m;
}

struct DescriptionExample {
  const char* name;
  std::vector<std::uint8_t> bytes;
  unsigned admitted;
  unsigned maxSV;
  unsigned tableLog;
  std::vector<std::int16_t> counts;
};

TEST(FseReadNCount, DecodesFixedExamples) {
  const std::vector<std::int16_t> llCounts(LL_defaultNorm.begin(), LL_defaultNorm.end());
  const DescriptionExample examples[] = {
      {"rare symbol", {0x85, 0x23, 0x93, 0x1D, 0x18, 0x09}, 35, 4, 5, {10, -1, 12, 8, 1}},
      {"absent symbols", {0x05, 0x66, 0x8E, 0x95, 0x7B, 0x60}, 255, 7, 5, {3, 0, 7, 0, 4, 2, 9, 7}},
      {"half table", {0x04, 0x62, 0x22, 0xE5, 0x03}, 255, 3, 5, {16, 8, 4, 4}},
      {"rare symbol 0", {0x83, 0x22, 0x6B, 0x43}, 52, 3, 5, {-1, 15, 8, 8}},
      {"predefined literal lengths", kLiteralLengthDescription, 35, 35, 6, llCounts},
  };
  for (const DescriptionExample& ex : examples) {
    SCOPED_TRACE(ex.name);
    const Decoded d = readDescription(withTrailingByte(ex.bytes), ex.admitted);
    ASSERT_FALSE(isError(d.result)) << resultName(d.result);
    EXPECT_EQ(d.result, ex.bytes.size());
    EXPECT_EQ(d.maxSV, ex.maxSV);
    EXPECT_EQ(d.tableLog, ex.tableLog);
    EXPECT_EQ(d.counts, ex.counts);
  }
}

TEST(FseReadNCount, RejectsMalformedDescriptions) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    unsigned admitted;
  };
  const Case cases[] = {
      {"no bytes", {}, 255},
      {"description ends the section", kLiteralLengthDescription, 35},
      {"payload runs past the section", {0x05, 0x62, 0x22, 0xE5, 0x03, 0x00}, 255},
      {"empty payload: maxSV 1, log 5, counts 1, 0", {0x00, 0xAA}, 255},
      {"maxSV above the admitted value", withTrailingByte({0x04, 0x62, 0x22, 0xE5, 0x03}), 2},
      {"maxSV 36 for literal lengths", packHeaderDigits(false, 36, 5, 0, 0), kMaxLL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = readDescription(c.bytes, c.admitted);
    EXPECT_EQ(errorCodeOf(d.result), static_cast<unsigned>(ErrorCode::corruptionDetected));
  }
}

TEST(FseReadNCount, MatchLengthsAdmitMaxSV36PastTheFirstCheck) {
  // maxSV 36 with every later digit 0: the counts are 1, 0, ..., 0 and fail the sum, but
  // only after the counts up to symbol 36 have been written.
  const auto bytes = packHeaderDigits(false, 36, 5, 0, 0);
  std::vector<std::int16_t> counts(kMaxML + 1, 0x7777);
  unsigned maxSV = kMaxML;
  unsigned tableLog = 0;
  EXPECT_EQ(errorCodeOf(FSE_readNCount(counts.data(), &maxSV, &tableLog, bytes.data(), bytes.size())),
            static_cast<unsigned>(ErrorCode::corruptionDetected));
  EXPECT_EQ(counts[36], 0);
  EXPECT_EQ(counts[37], 0x7777);
}

TEST(FseReadNCount, RejectsUnreadPayloadByte) {
  // Decodes to maxSV 1, table log 5, counts 3, 29. The state stays above the refill
  // threshold after its last digit, so a payload byte added below the others is never
  // read in: the counts are still valid, and the description fails only for that byte.
  const std::vector<std::uint8_t> exact = {0x08, 0x34, 0xF8, 0x18, 0x25, 0xCE, 0x22, 0xF3, 0x1F};
  const Decoded valid = readDescription(withTrailingByte(exact), 255);
  ASSERT_FALSE(isError(valid.result)) << resultName(valid.result);
  EXPECT_EQ(valid.counts, (std::vector<std::int16_t>{3, 29}));

  std::vector<std::uint8_t> padded = exact;
  padded[0] = 0x09;
  padded.insert(padded.begin() + 1, 0x49);
  const Decoded d = readDescription(withTrailingByte(padded), 255);
  EXPECT_EQ(errorCodeOf(d.result), static_cast<unsigned>(ErrorCode::corruptionDetected));
  EXPECT_EQ(d.tableLog, 5u);  // got as far as the final check
  EXPECT_EQ(d.maxSV, 1u);
}

TEST(FseReadNCount, TwoSymbolTablesAtEveryLog) {
  // maxSV 1: the walk is (1,0,2) with a digit of radix top + 1, then (0,0,1) with a digit
  // of radix cum[1] + 1. Logs above what any caller accepts are still read.
  for (unsigned tableLog = 5; tableLog <= 12; ++tableLog) {
    SCOPED_TRACE(tableLog);
    const unsigned size = 1u << tableLog;
    const Decoded d = readDescription(packHeaderDigits(false, 1, tableLog, size - 1, /*cum[1]=*/3), 255);
    ASSERT_FALSE(isError(d.result)) << resultName(d.result);
    EXPECT_EQ(d.tableLog, tableLog);
    EXPECT_EQ(d.counts, (std::vector<std::int16_t>{3, static_cast<std::int16_t>(size - 3)}));
  }
  // F = 1 stores every count plus one and the top as digit + maxSV + 2: cum = (0, 0, 32)
  // gives counts -1 and 31; the same with F = 0 is counts 0, 32.
  const Decoded rare = readDescription(packHeaderDigits(true, 1, 5, 32 - 3, /*cum[1]=*/0), 255);
  ASSERT_FALSE(isError(rare.result)) << resultName(rare.result);
  EXPECT_EQ(rare.counts, (std::vector<std::int16_t>{-1, 31}));
  const Decoded plain = readDescription(packHeaderDigits(false, 1, 5, 32 - 1, /*cum[1]=*/0), 255);
  ASSERT_FALSE(isError(plain.result)) << resultName(plain.result);
  EXPECT_EQ(plain.counts, (std::vector<std::int16_t>{0, 32}));
}

}  // namespace
}  // namespace drux
