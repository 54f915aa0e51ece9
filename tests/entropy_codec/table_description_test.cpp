/*
 * Tests normalized counts in both directions: counts are scaled to a table of 1 << tableLog cells,
 * written as a compact description and read back with FSE_readNCount. The rule throughout is that
 * the absolute counts add up to the table size, -1 taking one cell just as 1 does. write() and
 * readBack() wrap the two ends, and expectReadsBack() joins them for known, predefined, random and
 * normalized distributions. The other tests check the error codes for bad requests and what the
 * reader makes of damaged descriptions.
 */
#include "pack/entropy/table_description.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "codec_test_support.h"
#include "entropy/fse.h"
#include "entropy/sequence_codes.h"
#include "pack/entropy/fse_normalize.h"

namespace drux::pack {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Check result before the other fields: counts is cut to maxSV + 1 entries only after a successful
// read.
struct ReadBack {
  DecodeResult result;
  unsigned maxSV;
  unsigned tableLog;
  std::vector<std::int16_t> counts;
};

// Reads a description followed by one more byte of its section, admitting maxSV 52.
ReadBack readBack(Bytes description) {
  // The reader refuses a section that ends with the description itself, so a filler byte follows.
  // It is not part of the result: a 5-byte description makes a 6-byte section and must return 5.
  description.push_back(0xEE);
  ReadBack r{};
  r.counts.assign(kDescriptionMaxSymbolValue + 1, 0);
  // maxSV goes in as the highest symbol counts has room for and comes back as the highest one
  // described.
  r.maxSV = kDescriptionMaxSymbolValue;
  r.result = FSE_readNCount(r.counts.data(), &r.maxSV, &r.tableLog, description.data(), description.size());
  if (!isError(r.result)) r.counts.resize(r.maxSV + 1);
  return r;
}

// Returns an empty vector when the writer refuses. norm must not be empty, because its highest
// symbol is passed as norm.size() - 1.
Bytes write(const std::vector<std::int16_t>& norm, unsigned tableLog) {
  Bytes out(kDescriptionMaxSize);
  const DecodeResult size =
      writeNCount(out.data(), out.size(), norm.data(), static_cast<unsigned>(norm.size() - 1), tableLog);
  if (isError(size)) return {};
  out.resize(size);
  return out;
}

// The ASSERTs leave only this helper, so a caller that should stop too has to ask
// HasFatalFailure(). Comparing whole vectors also checks the number of symbols: {4096, 0} must
// come back with its trailing zero.
void expectReadsBack(const std::vector<std::int16_t>& norm, unsigned tableLog, const std::string& label) {
  const Bytes description = write(norm, tableLog);
  ASSERT_FALSE(description.empty()) << label;
  const ReadBack r = readBack(description);
  ASSERT_FALSE(isError(r.result)) << label;
  EXPECT_EQ(r.result, description.size()) << label;
  EXPECT_EQ(r.tableLog, tableLog) << label;
  EXPECT_EQ(r.counts, norm) << label;
}

struct ByteExample {
  std::vector<std::int16_t> norm;
  unsigned tableLog;
  Bytes bytes;
};

TEST(TableDescription, WritesTheKnownDescriptionsByteForByte) {
  // Each norm fills its table exactly. The first gives 10 + 1 + 12 + 8 + 1 = 32 cells, which is 1
  // << 5, with -1 counted as one cell.
  const std::vector<ByteExample> examples = {
      {{10, -1, 12, 8, 1}, 5, {0x85, 0x23, 0x93, 0x1D, 0x18, 0x09}},
      {{3, 0, 7, 0, 4, 2, 9, 7}, 5, {0x05, 0x66, 0x8E, 0x95, 0x7B, 0x60}},
      {{16, 8, 4, 4}, 5, {0x04, 0x62, 0x22, 0xE5, 0x03}},
      {{-1, 15, 8, 8}, 5, {0x83, 0x22, 0x6B, 0x43}},
      {{LL_defaultNorm.begin(), LL_defaultNorm.end()},
       LL_defaultNormLog,
       {0x91, 0x7E, 0xC8, 0x61, 0x12, 0x75, 0xF6, 0xA4, 0x12, 0x52, 0x28, 0xB9, 0xEE, 0x15, 0xEB, 0x04, 0x11, 0x02}},
  };
  for (const auto& example : examples) {
    // Fixed bytes pin the format itself; a writer and a reader that both changed in the same way
    // would still pass a round trip.
    EXPECT_EQ(write(example.norm, example.tableLog), example.bytes)
        << "counts of " << example.norm.size() << " symbols";
    expectReadsBack(example.norm, example.tableLog, "example");
  }
}

TEST(TableDescription, PredefinedDistributionsReadBack) {
  expectReadsBack({ML_defaultNorm.begin(), ML_defaultNorm.end()}, ML_defaultNormLog, "match lengths");
  expectReadsBack({OF_defaultNorm.begin(), OF_defaultNorm.end()}, OF_defaultNormLog, "offsets");
}

TEST(TableDescription, RefusesWhatTheFormatCannotState) {
  struct Refusal {
    const char* what;
    std::vector<std::int16_t> norm;
    unsigned tableLog;
    ErrorCode error;
  };
  std::vector<std::int16_t> tooMany(54, 0);
  tooMany[0] = 32;
  std::vector<std::int16_t> bigLog(2, 0);
  bigLog[0] = 4096;
  // The cases break one rule at a time, so the error code shows which check fired. {8, 8} does
  // fill 16 cells and {4096, 4096} does fill 8192, leaving only the log out of range; {-2, 30}
  // adds up to 32 in absolute terms, leaving only the -2. The two sum cases miss 32 by one, at 31
  // and 33.
  const std::vector<Refusal> refusals = {
      {"maxSV 0", {32}, 5, ErrorCode::maxSymbolValueTooLarge},
      {"maxSV 53", tooMany, 5, ErrorCode::maxSymbolValueTooLarge},
      {"table log 4", {8, 8}, 4, ErrorCode::tableLogTooLarge},
      {"table log 13", {4096, 4096}, 13, ErrorCode::tableLogTooLarge},
      {"sum short", {16, 15}, 5, ErrorCode::generic},
      {"sum long", {16, 17}, 5, ErrorCode::generic},
      {"count -2", {-2, 30}, 5, ErrorCode::generic},
  };
  for (const auto& refusal : refusals) {
    Bytes out(kDescriptionMaxSize);
    const DecodeResult r = writeNCount(out.data(), out.size(), refusal.norm.data(),
                                       static_cast<unsigned>(refusal.norm.size() - 1), refusal.tableLog);
    EXPECT_EQ(errorCodeOf(r), static_cast<unsigned>(refusal.error)) << refusal.what;
  }
  // A table of log 12 still fits; and a destination one byte short is refused.
  expectReadsBack(bigLog, 12, "log 12, one symbol");
  const Bytes description = write({16, 8, 4, 4}, 5);
  Bytes shortOut(description.size() - 1);
  const std::int16_t norm[] = {16, 8, 4, 4};
  EXPECT_EQ(errorCodeOf(writeNCount(shortOut.data(), shortOut.size(), norm, 3, 5)),
            static_cast<unsigned>(ErrorCode::dstSizeTooSmall));
}

// Random valid distributions straight from the cells: any mix of -1, 0 and larger
// counts, every table log, up to 53 symbols; long payloads exercise the byte shedding.
TEST(TableDescription, RandomDistributionsReadBack) {
  for (std::uint32_t seed = 1; seed <= 3000; ++seed) {
    std::mt19937 rng(seed);
    // Table logs run from 5 to 12, so there are 32 to 4096 cells to hand out among 2 to 53
    // symbols.
    const unsigned tableLog = 5 + test::pick(rng, 8);
    const unsigned maxSV = 1 + test::pick(rng, kDescriptionMaxSymbolValue);
    const unsigned tableSize = 1u << tableLog;
    std::vector<std::int16_t> norm(maxSV + 1, 0);
    const unsigned flavour = test::pick(rng, 4);  // 0: no -1, 1: some -1, 2: sparse, 3: dense
    unsigned left = tableSize;
    for (unsigned s = 0; s <= maxSV && left > 0; ++s) {
      const unsigned roll = test::pick(rng, 8);
      if (flavour == 2 && roll < 6) continue;
      if (flavour == 1 && roll == 0) {
        norm[s] = -1;
        --left;
      } else if (flavour == 3 || roll < 5) {
        // A share is at most a quarter of what is left, or 1 when fewer than eight cells remain.
        // With 32 left it lies between 1 and 8, so early symbols cannot use up the table at once.
        const unsigned share = 1 + test::pick(rng, std::max(1u, left / 4));
        norm[s] = static_cast<std::int16_t>(std::min(share, left));
        left -= static_cast<unsigned>(norm[s]);
      }
    }
    // The rest goes to a random symbol that is not -1.
    unsigned s = test::pick(rng, maxSV + 1);
    while (norm[s] < 0) s = (s + 1) % (maxSV + 1);
    // Adding to a -1 would break the sum: with 10 cells left it would become 9, though that
    // symbol's own cell and the 10 make 11.
    norm[s] = static_cast<std::int16_t>(norm[s] + static_cast<std::int16_t>(left));
    expectReadsBack(norm, tableLog, "seed " + std::to_string(seed));
    // Stops at the first bad seed, since a failed ASSERT in the helper does not end this loop.
    if (HasFatalFailure()) return;
  }
}

TEST(Normalize, CountsFillTheTableAndKeepEveryPresentSymbol) {
  using test::Shape;
  for (Shape shape : test::kAllShapes) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
      std::mt19937 rng(seed);
      const unsigned maxSV = 1 + test::pick(rng, kDescriptionMaxSymbolValue);
      // Sizes are powers of two from 1 to 65536, so some inputs have fewer bytes than the alphabet
      // has symbols.
      const std::size_t size = std::size_t{1} << test::pick(rng, 17);
      const auto symbols = test::makeSymbols(shape, size, maxSV, seed);
      const auto counts = test::histogramOf(symbols, maxSV);
      const unsigned tableLog = optimalTableLog(7 + test::pick(rng, 6), size, maxSV);
      ASSERT_GE(tableLog, kFseMinTableLog);
      ASSERT_LE(tableLog, kFseMaxTableLog);
      for (bool allowLowProb : {false, true}) {
        const std::string label =
            std::string(test::shapeName(shape)) + " seed " + std::to_string(seed) + (allowLowProb ? " low" : "");
        std::vector<std::int16_t> norm(maxSV + 1);
        ASSERT_EQ(normalizeCounts(norm.data(), tableLog, counts.data(), size, maxSV, allowLowProb), tableLog) << label;
        unsigned sum = 0;
        for (unsigned s = 0; s <= maxSV; ++s) {
          sum += static_cast<unsigned>(std::abs(norm[s]));
          // Both directions matter: a present symbol without a cell could not be coded, and an
          // absent one with a cell would waste table space.
          EXPECT_EQ(norm[s] != 0, counts[s] != 0) << label << " symbol " << s;
          if (!allowLowProb) {
            EXPECT_GE(norm[s], 0) << label;
          }
        }
        EXPECT_EQ(sum, 1u << tableLog) << label;
        expectReadsBack(norm, tableLog, label);

        // The combined choice describes its counts and reads back as well.
        Bytes out(kDescriptionMaxSize);
        // normalizeAndWriteNCount is not told allowLowProb and may settle on other counts than
        // norm, so the description is compared with the counts it reports in chosen.
        std::vector<std::int16_t> chosen(maxSV + 1);
        const DecodeResult written =
            normalizeAndWriteNCount(out.data(), out.size(), chosen.data(), tableLog, counts.data(), size, maxSV);
        ASSERT_FALSE(isError(written)) << label;
        out.resize(written);
        const ReadBack r = readBack(out);
        ASSERT_FALSE(isError(r.result)) << label;
        EXPECT_EQ(r.counts, chosen) << label;
      }
    }
  }
}

TEST(Normalize, RefusesImpossibleRequests) {
  // The counts add up to the 8 passed as total, so the first two calls fail on the table log
  // alone, 4 being too small and 13 too large. The third keeps a valid log but passes a total of
  // 0.
  const unsigned counts[40] = {5, 0, 3};
  std::int16_t norm[40];
  EXPECT_EQ(errorCodeOf(normalizeCounts(norm, 4, counts, 8, 2, false)),
            static_cast<unsigned>(ErrorCode::parameterOutOfBound));
  EXPECT_EQ(errorCodeOf(normalizeCounts(norm, 13, counts, 8, 2, false)),
            static_cast<unsigned>(ErrorCode::tableLogTooLarge));
  EXPECT_EQ(errorCodeOf(normalizeCounts(norm, 5, counts, 0, 2, false)), static_cast<unsigned>(ErrorCode::generic));
  unsigned many[40];
  std::fill(std::begin(many), std::end(many), 1u);
  // Forty present symbols need at least one cell each, and a table of log 5 has only 32.
  EXPECT_EQ(errorCodeOf(normalizeCounts(norm, 5, many, 40, 39, false)), static_cast<unsigned>(ErrorCode::generic));
}

// Damaged descriptions: the reader must refuse them or yield a valid distribution, and
// never read outside the bytes it was given.
TEST(TableDescription, DamagedDescriptionsFailCleanly) {
  const Bytes good = write({LL_defaultNorm.begin(), LL_defaultNorm.end()}, LL_defaultNormLog);
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      Bytes damaged = good;
      damaged[at] ^= static_cast<std::uint8_t>(1u << bit);
      // Cut the section right after what the damaged header claims, or shorter.
      const std::size_t claimed = 1 + (damaged[0] & 0x7Fu);
      // The header's low seven bits give the payload length. Flipping bit 0 of 0x91 gives 0x90, so
      // claimed is 17 and 18 bytes stay, one beyond the claim. Flipping bit 1 gives 0x93 and a
      // claim of 20, and the section stays at its 18 bytes, shorter than claimed.
      damaged.resize(std::min(damaged.size(), claimed + 1));
      std::vector<std::int16_t> counts(kDescriptionMaxSymbolValue + 1);
      unsigned maxSV = kDescriptionMaxSymbolValue, tableLog = 0;
      const DecodeResult r = FSE_readNCount(counts.data(), &maxSV, &tableLog, damaged.data(), damaged.size());
      if (isError(r)) {
        EXPECT_EQ(errorCodeOf(r), static_cast<unsigned>(ErrorCode::corruptionDetected));
        continue;
      }
      // Damage that still parses must describe a full table, because later table building relies
      // on the counts covering every cell.
      unsigned sum = 0;
      for (unsigned s = 0; s <= maxSV; ++s) sum += static_cast<unsigned>(std::abs(counts[s]));
      EXPECT_EQ(sum, 1u << tableLog) << "byte " << at << " bit " << bit;
    }
  }
  // The section ending with the description itself is refused.
  std::vector<std::int16_t> counts(kDescriptionMaxSymbolValue + 1);
  unsigned maxSV = kDescriptionMaxSymbolValue, tableLog = 0;
  // Here the undamaged description is passed without a following byte, the case readBack() avoids
  // with its filler.
  EXPECT_TRUE(isError(FSE_readNCount(counts.data(), &maxSV, &tableLog, good.data(), good.size())));
}

}  // namespace
}  // namespace drux::pack
