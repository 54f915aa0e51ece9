// The optimal parser's own risks: the repeat-offset history it tracks along each path
// (with the shifted codes after no literals), matches that run into the ends of blocks
// and frames, runs longer than its window, and inputs too short to search.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "pack/block/compression_level.h"
#include "pack/block/segment_compressor.h"
#include "sample_data.h"
#include "test_support.h"

namespace drux::pack {
namespace {

using testing::Bytes;

constexpr int kOptimalLevels[] = {7, 8, 9};

bool roundTrips(const Bytes& stream, const Bytes& input) {
  const test::DecodeOutcome outcome = test::decodeStream(stream, input.size());
  return outcome.ok() && outcome.output == input;
}

// Records whose short fields copy those of the last three records, mostly straight
// after the previous field and sometimes after one changed byte, now and then from one
// byte nearer than the last copy: data whose cheapest parse needs every repeat code,
// with and without literals before it.
Bytes repeatHeavy(std::uint32_t seed, std::size_t size) {
  std::mt19937 rng(seed);
  Bytes out = testing::randomBytes(seed, 600);
  const std::uint32_t distances[] = {64, 128, 192};
  std::uint32_t last = distances[0];
  while (out.size() < size) {
    const std::uint32_t pick = rng() % 8;
    const std::uint32_t distance = pick < 3 ? distances[pick] : pick == 3 ? last - 1 : distances[rng() % 3];
    const std::size_t literals = rng() % 4 == 0 ? 1 : 0;
    for (std::size_t i = 0; i < literals; ++i) out.push_back(static_cast<std::uint8_t>(rng()));
    const std::size_t length = 4 + rng() % 9;
    for (std::size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
    last = distance;
  }
  out.resize(size);
  return out;
}

// Every match is stored with the offset value it was priced with: the history tracked
// along each path is the decoder's. A fault there prices repeat codes that are not the
// ones written, so the output still decodes, only larger.
TEST(OptimalParser, PricesEachMatchWithTheHistoryItIsStoredWith) {
  for (const Bytes& input : {repeatHeavy(10, 300000), testing::systemFile(300000, 4096)}) {
    const CompressOptions options = optionsForLevel(kMaxLevel);
    ParserState state;
    resetParser(state, options.parserParams, input.data(), input.size());
    RepeatOffsets reps = kInitialRepeatOffsets;
    SequenceStore store;
    std::size_t sequences = 0;
    for (std::size_t at = 0; at < input.size(); at += options.blockSize) {
      const std::size_t end = std::min(input.size(), at + options.blockSize);
      parseOptimal(state, input.data() + at, input.data() + end, reps, store);
      sequences += store.sequences.size();
    }
    EXPECT_GT(sequences, input.size() / 100);
    EXPECT_EQ(state.optimal.mispricedOffsets, 0u);
  }
}

TEST(OptimalParser, UsesEveryRepeatCode) {
  const Bytes input = repeatHeavy(11, 200000);
  for (const int level : kOptimalLevels) {
    CompressStats stats;
    const Bytes stream = compressSegment(input, optionsForLevel(level), &stats);
    ASSERT_TRUE(roundTrips(stream, input)) << "level " << level;
    EXPECT_LT(stream.size(), input.size() / 6) << "level " << level;
    if (level == kMaxLevel) {
      for (int code = 0; code < 2; ++code)
        for (int afterLiterals = 0; afterLiterals < 2; ++afterLiterals)
          EXPECT_GT(stats.repeatCodes[code][afterLiterals], 0u) << "offset code " << code << ", literals " << afterLiterals;
    }
  }
}

// Later passes over a block read the matches the first pass found instead of walking
// the trees again. Matches kept for the wrong position would not decode; matches lost
// would leave only repeat codes and literals, far larger than a single pass.
TEST(OptimalParser, LaterPassesFindTheFirstPassMatches) {
  for (const Bytes& input : {testing::systemFile(400000, 8192), testing::textLike(12, 400000)}) {
    CompressOptions options = optionsForLevel(kMaxLevel);
    options.parserParams.extraPasses = 0;
    const std::size_t onePass = compressSegment(input, options).size();
    for (const unsigned extra : {1u, 2u}) {
      options.parserParams.extraPasses = extra;
      const Bytes stream = compressSegment(input, options);
      EXPECT_TRUE(roundTrips(stream, input)) << extra << " extra passes";
      EXPECT_LT(stream.size(), onePass + onePass / 100) << extra << " extra passes";
    }
  }
}

// A match, a few literals and a repeat of its distance, offered as one step: the path
// walked back from such a step must store both matches with the offsets they were priced
// with, and the step must pay on data made of copies with a byte or two changed.
TEST(OptimalParser, MatchLiteralsAndRepeatAsOneStep) {
  for (const Bytes& input : {repeatHeavy(12, 300000), testing::systemFile(300000, 4096)}) {
    CompressOptions options = optionsForLevel(kMaxLevel);
    ASSERT_TRUE(options.parserParams.gapSteps);
    CompressWorkspace workspace;
    const Bytes stream = compressSegment(input, options, nullptr, &workspace);
    EXPECT_TRUE(roundTrips(stream, input));
    EXPECT_EQ(workspace.parser.optimal.mispricedOffsets, 0u);
    options.parserParams.gapSteps = false;
    EXPECT_LT(stream.size(), compressSegment(input, options).size());
  }
}

struct EdgeCase {
  const char* name;
  Bytes input;
  std::size_t blockSize;
  std::size_t frameSize;  // 0: one frame
  unsigned windowLog = 0;  // 0: as the level sets it
  unsigned treeLog = 0;    // 0: as the level sets it; below the frame's size, slots are reused
};

Bytes periodic(std::size_t period, std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>('a' + i % period);
  return out;
}

std::vector<EdgeCase> edgeCases() {
  Bytes twice = testing::randomBytes(31, 5000);  // the second half reaches back to byte 0
  twice.insert(twice.end(), twice.begin(), twice.end());
  Bytes runInText = testing::textLike(32, 20000);
  runInText.insert(runInText.end(), 70000, ' ');  // a run far longer than a parse window
  const Bytes text = testing::textLike(33, 20000);
  runInText.insert(runInText.end(), text.begin(), text.end());
  return {
      {"period 3, over several blocks", periodic(3, 300000), 128 * 1024, 0},
      {"repeat of the frame's first bytes", twice, 128 * 1024, 0},
      {"run inside text", runInText, 128 * 1024, 0},
      {"matches cut by small blocks", testing::longRepeats(34, 120000), 1000, 0},
      {"many frames", testing::textLike(35, 150000), 16 * 1024, 40000},
      {"repeats across frames", repeatHeavy(36, 100000), 128 * 1024, 30001},
      {"repeats beyond the window", testing::longRepeats(37, 150000), 128 * 1024, 0, 12},
      {"tree smaller than the frame", testing::longRepeats(38, 150000), 16 * 1024, 0, 0, 12},
  };
}

TEST(OptimalParser, MatchesStayInsideBlocksFramesAndWindows) {
  for (const EdgeCase& c : edgeCases()) {
    for (const int level : kOptimalLevels) {
      CompressOptions options = optionsForLevel(level);
      options.blockSize = c.blockSize;
      options.frameSize = c.frameSize;
      if (c.windowLog != 0) options.parserParams.windowLog = c.windowLog;
      if (c.treeLog != 0) options.parserParams.chainLog = c.treeLog;
      EXPECT_TRUE(roundTrips(compressSegment(c.input, options), c.input)) << c.name << " at level " << level;
    }
  }
}

// The trees' links are not cleared between frames or inputs: a walk must follow only links
// written since its heads were cleared. Tables left full by another input (or by earlier
// frames of the same one, some with a tree smaller than the frame) must not change a byte.
TEST(OptimalParser, LinksLeftByEarlierFramesChangeNothing) {
  const Bytes before = testing::longRepeats(50, 300000);
  const Bytes input = testing::textLike(51, 200000);
  for (const int level : kOptimalLevels) {
    for (const unsigned treeLog : {0u, 12u}) {
      CompressOptions options = optionsForLevel(level);
      options.frameSize = 70000;
      if (treeLog != 0) options.parserParams.chainLog = treeLog;
      const Bytes fresh = compressSegment(input, options);
      CompressWorkspace workspace;
      compressSegment(before, options, nullptr, &workspace);
      EXPECT_EQ(compressSegment(input, options, nullptr, &workspace), fresh)
          << "level " << level << ", tree log " << treeLog;
    }
  }
}

TEST(OptimalParser, InputsTooShortToSearch) {
  for (std::size_t size = 1; size <= 24; ++size) {
    for (const Bytes& input : {Bytes(size, 'q'), testing::textLike(40 + static_cast<std::uint32_t>(size), size)}) {
      EXPECT_TRUE(roundTrips(compressSegment(input, optionsForLevel(kMaxLevel)), input)) << size << " bytes";
    }
  }
}

}  // namespace
}  // namespace drux::pack
