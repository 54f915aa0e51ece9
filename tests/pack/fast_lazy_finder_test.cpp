// The fast levels' finders, parsed block by block: every sequence must name bytes
// inside the frame and the window, repeat codes must mean what the decoder will take
// them to mean, and the block's last bytes must come out whatever their length.
#include <gtest/gtest.h>

#include "pack/block/compression_level.h"
#include "pack/block/segment_compressor.h"
#include "sample_data.h"
#include "test_support.h"

namespace drux::pack {
namespace {

using testing::Bytes;

// Rebuilds the block from the parser's output the way the decoder would, starting from
// `frame` and the history before the block; fails on any match reaching outside the
// frame or farther back than `window`.
void replayBlock(const Bytes& frame, std::size_t blockStart, std::size_t blockEnd, const SequenceStore& store,
                 RepeatOffsets& reps, std::uint32_t window, Bytes& rebuilt) {
  std::size_t literal = 0;
  for (const Sequence& s : store.sequences) {
    ASSERT_LE(literal + s.litLength, store.literals.size());
    rebuilt.insert(rebuilt.end(), store.literals.begin() + static_cast<std::ptrdiff_t>(literal),
                   store.literals.begin() + static_cast<std::ptrdiff_t>(literal + s.litLength));
    literal += s.litLength;
    const std::uint32_t distance = distanceFor(reps, s.offsetValue, s.litLength);
    updateRepeatOffsets(reps, s.offsetValue, s.litLength);
    ASSERT_GE(s.matchLength, 3u);
    ASSERT_GT(distance, 0u);
    ASSERT_LE(distance, rebuilt.size()) << "match before the frame";
    ASSERT_LE(distance, window) << "match beyond the window";
    for (std::uint32_t k = 0; k < s.matchLength; ++k) rebuilt.push_back(rebuilt[rebuilt.size() - distance]);
  }
  rebuilt.insert(rebuilt.end(), store.literals.begin() + static_cast<std::ptrdiff_t>(literal), store.literals.end());
  ASSERT_EQ(rebuilt.size(), blockEnd) << "block ending at " << blockEnd;
  EXPECT_TRUE(std::equal(rebuilt.begin() + static_cast<std::ptrdiff_t>(blockStart), rebuilt.end(),
                         frame.begin() + static_cast<std::ptrdiff_t>(blockStart)));
}

// Parses every case with `parser` under `level`'s parameters, in blocks of many sizes.
void checkBlocksRebuildTheFrame(BlockParser parser, int level) {
  Bytes mixed = testing::textLike(31, 40000);
  const Bytes noise = testing::randomBytes(32, 3000);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  mixed.insert(mixed.end(), 700, 'q');
  const Bytes again = testing::textLike(31, 9000);  // the start again, from far back
  mixed.insert(mixed.end(), again.begin(), again.end());
  struct Case {
    const char* name;
    Bytes frame;
    unsigned windowLog;
  };
  const Case cases[] = {
      {"text", testing::textLike(33, 60000), 0},
      {"text, small window", testing::textLike(34, 60000), 10},
      {"long repeats", testing::longRepeats(35, 80000), 0},
      {"long repeats, small window", testing::longRepeats(36, 80000), 12},
      {"mixed", mixed, 0},
      {"mixed, small window", mixed, 11},
      {"zeros", Bytes(5000, 0), 0},
      // Large enough for the level's full-size tables, whose loops are compiled apart.
      {"long repeats, full-size tables", testing::longRepeats(38, 300000), 0},
      {"long repeats, full-size tables, small window", testing::longRepeats(39, 300000), 13},
  };
  // Odd block sizes put block ends everywhere, including blocks shorter than the bytes a
  // hash reads.
  const std::size_t blockSizes[] = {1, 7, 9, 16, 333, 4096, 131072};
  for (const Case& c : cases) {
    for (const std::size_t blockSize : blockSizes) {
      ParserParams params = optionsForLevel(level).parserParams;
      params.windowLog = c.windowLog;
      ParserState state;
      resetParser(state, params, c.frame.data(), c.frame.size());
      const std::uint32_t window = c.windowLog == 0 ? UINT32_MAX : 1u << c.windowLog;
      RepeatOffsets parserReps = kInitialRepeatOffsets;
      RepeatOffsets replayReps = kInitialRepeatOffsets;
      SequenceStore store;
      Bytes rebuilt;
      for (std::size_t at = 0; at < c.frame.size(); at += blockSize) {
        const std::size_t end = std::min(at + blockSize, c.frame.size());
        parser(state, c.frame.data() + at, c.frame.data() + end, parserReps, store);
        SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(blockSize));
        replayBlock(c.frame, at, end, store, replayReps, window, rebuilt);
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_EQ(parserReps, replayReps) << "repeat history after the block at " << at;
      }
    }
  }
}

TEST(FastLazyFinder, BlocksOfEverySizeRebuildTheFrameWithinTheWindow) {
  checkBlocksRebuildTheFrame(&parseFastLazy, kDefaultLevel);
}

TEST(DoubleHashFinder, BlocksOfEverySizeRebuildTheFrameWithinTheWindow) {
  checkBlocksRebuildTheFrame(&parseDoubleHash, kMinLevel);
}

// The fast finders are compiled apart for their level's full tables with a window over the
// whole frame, with logs and check bits as constants; a window one byte short of the
// frame cuts no match yet takes the loop that reads them from the state. Both must find
// the same sequences, on frames far smaller than a full one (fewer position bits).
void checkCompiledVariantsAgree(BlockParser parser, int level) {
  const Bytes frames[] = {testing::textLike(40, 200000), testing::longRepeats(41, 300000)};
  for (const Bytes& frame : frames) {
    const ParserParams params = optionsForLevel(level).parserParams;
    ParserState wide, narrow;
    resetParser(wide, params, frame.data(), frame.size());
    resetParser(narrow, params, frame.data(), frame.size());
    ASSERT_TRUE(windowCoversFrame(wide));
    narrow.maxDistance = static_cast<std::uint32_t>(frame.size() - 1);
    ASSERT_FALSE(windowCoversFrame(narrow));
    RepeatOffsets wideReps = kInitialRepeatOffsets, narrowReps = kInitialRepeatOffsets;
    SequenceStore wideOut, narrowOut;
    constexpr std::size_t kBlock = 131072;
    for (std::size_t at = 0; at < frame.size(); at += kBlock) {
      const std::size_t end = std::min(at + kBlock, frame.size());
      parser(wide, frame.data() + at, frame.data() + end, wideReps, wideOut);
      parser(narrow, frame.data() + at, frame.data() + end, narrowReps, narrowOut);
      ASSERT_EQ(wideOut.sequences.size(), narrowOut.sequences.size()) << "block at " << at;
      for (std::size_t i = 0; i < wideOut.sequences.size(); ++i) {
        const Sequence& a = wideOut.sequences[i];
        const Sequence& b = narrowOut.sequences[i];
        ASSERT_TRUE(a.litLength == b.litLength && a.matchLength == b.matchLength && a.offsetValue == b.offsetValue)
            << "block at " << at << ", sequence " << i;
      }
      ASSERT_TRUE(std::equal(wideOut.literals.begin(), wideOut.literals.end(), narrowOut.literals.begin(),
                             narrowOut.literals.end()));
    }
  }
}

TEST(FastLazyFinder, CompiledVariantsFindTheSameSequences) {
  checkCompiledVariantsAgree(&parseFastLazy, kDefaultLevel);
}

TEST(DoubleHashFinder, CompiledVariantsFindTheSameSequences) {
  checkCompiledVariantsAgree(&parseDoubleHash, kMinLevel);
}

TEST(FastLazyFinder, FindsRepeatsAcrossBlocksAndFrames) {
  // The second half repeats the first 150 KB back: only the long table reaches it.
  Bytes data = testing::randomBytes(37, 150000);
  data.insert(data.end(), data.begin(), data.end());
  CompressOptions options = optionsForLevel(kDefaultLevel);
  const Bytes stream = compressSegment(data, options);
  const test::DecodeOutcome outcome = test::decodeStream(stream, data.size());
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.output, data);
  EXPECT_LT(stream.size(), 150000u + 2000u);

  options.frameSize = 100000;  // frames cut through the repeat: nothing reaches across
  const Bytes framed = compressSegment(data, options);
  const test::DecodeOutcome framedOutcome = test::decodeStream(framed, data.size());
  ASSERT_TRUE(framedOutcome.ok());
  EXPECT_EQ(framedOutcome.output, data);
}

}  // namespace
}  // namespace drux::pack
