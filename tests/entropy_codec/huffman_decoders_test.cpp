/*
 * Round-trips bytes through the Huffman encoder and the decoder's entry points. encode() puts a
 * description and its streams into one buffer and keeps the encoder's table; the tests read a
 * HufDTable from the description and decode the streams after it, or hand the whole buffer to
 * calls that do both. One HufDTable and one workspace serve a whole test, so a table must be read
 * in before the usingDTable calls that rely on it. The last two tests code new text with an older
 * table, and decode damaged buffers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "codec_test_support.h"
#include "entropy/huffman.h"
#include "segment_stream/decoding_context.h"
#include "pack/entropy/histogram.h"
#include "pack/entropy/huffman_encoder.h"

namespace drux::pack {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The plain variant is always listed. The BMI2 one is added only where the processor has those
// instructions, since running them elsewhere would fault.
std::vector<bool> processorVariants() {
  std::vector<bool> variants = {false};
  if (processorHasBmi2()) variants.push_back(true);
  return variants;
}

// An empty whole means the encoder refused the input, so callers check it before using table. The
// tests take the offset of the streams from the description reader's return value.
struct Encoded {
  Bytes whole;  // description, then streams
  std::size_t descriptionSize;
  HufCTable table;
};

Encoded encode(const Bytes& data, bool four) {
  Encoded e;
  // Twice the input plus 512 bytes leaves room for a description even on tiny inputs: 3 bytes get
  // 518. The buffer is later cut to the returned size, so the decoders are given the exact end of
  // the streams.
  e.whole.resize(data.size() * 2 + 512);
  const DecodeResult size = hufCompress(e.whole.data(), e.whole.size(), data.data(), data.size(), four, &e.table);
  if (isError(size)) return {};
  e.whole.resize(size);
  return e;
}

std::vector<std::pair<std::string, Bytes>> inputs() {
  std::vector<std::pair<std::string, Bytes>> cases;
  // Each generated case gets its own seed, 501 to 540 for eight sizes of five cases. A size added
  // in the middle would shift the seeds of the cases after it.
  std::uint32_t seed = 500;
  for (std::size_t size : {3, 6, 7, 64, 1000, 5000, 65536, 131072}) {
    for (test::Shape shape :
         {test::Shape::skewed, test::Shape::uniform, test::Shape::twoSymbols, test::Shape::everySymbol}) {
      cases.emplace_back(std::string(test::shapeName(shape)) + " " + std::to_string(size),
                         test::makeSymbols(shape, size, 255, ++seed));
    }
    cases.emplace_back("text " + std::to_string(size), test::makeText(size, ++seed));
  }
  // Every byte equally often: 255 stated weights all alike, only the compressed form fits.
  Bytes flat(256 * 8);
  // 7 is odd, so i * 7 modulo 256 visits all 256 values before repeating, and the 2048 positions
  // hold each value exactly eight times.
  for (std::size_t i = 0; i < flat.size(); ++i) flat[i] = static_cast<std::uint8_t>(i * 7);
  cases.emplace_back("flat", flat);
  return cases;
}

// The decoder reads back the weights the encoder's table implies, and both table kinds
// and both processor variants decode the same bytes through every entry point.
TEST(HuffmanDecoders, DecodeWhatTheEncoderWrites) {
  std::vector<std::uint8_t> workspace(kHufWorkspaceSize);
  auto dt = std::make_unique<HufDTable>();
  for (const auto& [name, data] : inputs()) {
    for (bool four : {false, true}) {
      const std::string label = name + (four ? " four streams" : " one stream");
      const Encoded e = encode(data, four);
      if (e.whole.empty()) continue;  // one distinct byte, or too few for four streams

      std::uint8_t weights[256] = {};
      std::uint32_t rankStats[kHufTableLogMax + 1] = {};
      std::uint32_t nbSymbols = 0, tableLog = 0;
      const DecodeResult descriptionSize =
          HUF_readStats(weights, sizeof weights, rankStats, &nbSymbols, &tableLog, e.whole.data(), e.whole.size(),
                        workspace.data(), workspace.size(), false);
      ASSERT_FALSE(isError(descriptionSize)) << label;
      std::uint8_t expected[256] = {};
      hufWeights(expected, &e.table);
      // nbSymbols is a count while maxSV is the highest symbol, hence the + 1.
      EXPECT_EQ(nbSymbols, e.table.maxSV + 1) << label;
      EXPECT_EQ(tableLog, e.table.tableLog) << label;
      EXPECT_TRUE(std::equal(expected, expected + nbSymbols, weights)) << label;

      const std::uint8_t* streams = e.whole.data() + descriptionSize;
      const std::size_t streamsSize = e.whole.size() - descriptionSize;
      for (bool bmi2 : processorVariants()) {
        for (bool doubleSymbol : {false, true}) {
          const std::string variant = label + (bmi2 ? " bmi2" : "") + (doubleSymbol ? " double" : " single");
          // Both readers overwrite the same dt. The usingDTable calls below are not told
          // doubleSymbol, so they have to find the table kind in dt itself.
          const DecodeResult read = doubleSymbol ? HUF_readDTableX2_wksp(dt.get(), e.whole.data(), e.whole.size(),
                                                                         workspace.data(), workspace.size(), bmi2)
                                                 : HUF_readDTableX1_wksp(dt.get(), e.whole.data(), e.whole.size(),
                                                                         workspace.data(), workspace.size(), bmi2);
          ASSERT_EQ(read, descriptionSize) << variant;
          Bytes out(data.size());
          const DecodeResult n =
              four ? HUF_decompress4X_usingDTable(out.data(), out.size(), streams, streamsSize, dt.get(), bmi2)
                   : HUF_decompress1X_usingDTable(out.data(), out.size(), streams, streamsSize, dt.get(), bmi2);
          ASSERT_EQ(n, data.size()) << variant << ": " << resultName(n);
          ASSERT_EQ(out, data) << variant;
        }
        // These calls take the whole buffer and read the description themselves, replacing
        // whatever table the loop above left in dt.
        Bytes out(data.size());
        const DecodeResult n =
            four ? HUF_decompress4X_hufOnly_wksp(dt.get(), out.data(), out.size(), e.whole.data(), e.whole.size(),
                                                 workspace.data(), workspace.size(), bmi2)
                 : HUF_decompress1X1_DCtx_wksp(dt.get(), out.data(), out.size(), e.whole.data(), e.whole.size(),
                                               workspace.data(), workspace.size(), bmi2);
        ASSERT_EQ(n, data.size()) << label << ": " << resultName(n);
        ASSERT_EQ(out, data) << label;
      }
    }
  }
}

// Treeless literals: a later block coded with the table of an earlier one.
TEST(HuffmanDecoders, ReusedTableDecodesLaterLiterals) {
  std::vector<std::uint8_t> workspace(kHufWorkspaceSize);
  auto dt = std::make_unique<HufDTable>();
  const Bytes first = test::makeText(4000, 1);
  const Bytes later = test::makeText(3000, 2);
  const Encoded e = encode(first, true);
  ASSERT_FALSE(e.whole.empty());
  unsigned counts[256], maxSV = 0;
  countBytes(counts, &maxSV, later.data(), later.size());
  // The earlier table has to be able to code the later text; an estimate of UINT64_MAX would stop
  // the test before anything is compressed.
  ASSERT_NE(hufEstimateBits(&e.table, counts, maxSV), UINT64_MAX);
  for (bool doubleSymbol : {false, true}) {
    // whole also holds the first text's streams, but only its description matters here. The table
    // read once then serves both stream layouts below.
    ASSERT_FALSE(isError(doubleSymbol ? HUF_readDTableX2_wksp(dt.get(), e.whole.data(), e.whole.size(),
                                                              workspace.data(), workspace.size(), false)
                                      : HUF_readDTableX1_wksp(dt.get(), e.whole.data(), e.whole.size(),
                                                              workspace.data(), workspace.size(), false)));
    for (bool four : {false, true}) {
      // These streams have no description in front, so decoding starts at byte 0. The buffer is
      // not shrunk; size, not streams.size(), marks where the streams end.
      Bytes streams(later.size() * 2);
      const DecodeResult size =
          four ? hufCompress4XUsingCTable(streams.data(), streams.size(), later.data(), later.size(), &e.table)
               : hufCompress1XUsingCTable(streams.data(), streams.size(), later.data(), later.size(), &e.table);
      ASSERT_FALSE(isError(size));
      Bytes out(later.size());
      const DecodeResult n =
          four ? HUF_decompress4X_usingDTable(out.data(), out.size(), streams.data(), size, dt.get(), false)
               : HUF_decompress1X_usingDTable(out.data(), out.size(), streams.data(), size, dt.get(), false);
      ASSERT_EQ(n, later.size());
      EXPECT_EQ(out, later);
    }
  }
}

// Damaged literals (a flipped bit, a cut end) are refused or decode to something, but
// never read or write outside their buffers (the sanitizer build checks that).
TEST(HuffmanDecoders, DamagedLiteralsFailCleanly) {
  std::vector<std::uint8_t> workspace(kHufWorkspaceSize);
  auto dt = std::make_unique<HufDTable>();
  std::mt19937 rng(9);
  for (bool four : {false, true}) {
    for (const Bytes& data : {test::makeText(700, 3), test::makeSymbols(test::Shape::skewed, 3000, 255, 4)}) {
      const Encoded e = encode(data, four);
      ASSERT_FALSE(e.whole.empty());
      // Of the 300 trials, 100 cut the end and 200 flip a single bit. rng is not reseeded per
      // input, so the damage in one trial depends on all the draws before it.
      for (int trial = 0; trial < 300; ++trial) {
        Bytes damaged = e.whole;
        if (trial % 3 == 0) {
          damaged.resize(test::pick(rng, static_cast<unsigned>(damaged.size())));
        } else {
          damaged[test::pick(rng, static_cast<unsigned>(damaged.size()))] ^=
              static_cast<std::uint8_t>(1u << test::pick(rng, 8));
        }
        // out has exactly the original size, so a write past it leaves the vector's storage. The
        // decoder's result goes unchecked, because a flipped bit may still decode to other bytes.
        Bytes out(data.size());
        four ? HUF_decompress4X_hufOnly_wksp(dt.get(), out.data(), out.size(), damaged.data(), damaged.size(),
                                             workspace.data(), workspace.size(), false)
             : HUF_decompress1X1_DCtx_wksp(dt.get(), out.data(), out.size(), damaged.data(), damaged.size(),
                                           workspace.data(), workspace.size(), false);
      }
    }
  }
}

}  // namespace
}  // namespace drux::pack
