// Blocks cut into parts where separate tables pay: smaller output, and every cut stream
// still decodes, whatever the data around the cuts (repeats crossing them, stretches
// that do not compress, runs).
#include <gtest/gtest.h>

#include "pack/block/compression_level.h"
#include "pack/block/segment_compressor.h"
#include "sample_data.h"
#include "test_support.h"

namespace drux::pack {
namespace {

using testing::Bytes;

bool roundTrips(const Bytes& stream, const Bytes& input) {
  const test::DecodeOutcome outcome = test::decodeStream(stream, input.size());
  return outcome.ok() && outcome.output == input;
}

// Every 128 KiB block holds two parts of unlike data: text, then skewed binary bytes.
Bytes halvesOfUnlikeData(std::size_t blocks, std::size_t textSize = 64 * 1024) {
  Bytes data;
  for (std::size_t b = 0; b < blocks; ++b) {
    const Bytes text = testing::textLike(static_cast<unsigned>(10 + b), textSize);
    const Bytes skewed = testing::skewedBytes(static_cast<unsigned>(20 + b), 128 * 1024 - textSize, 5);
    data.insert(data.end(), text.begin(), text.end());
    data.insert(data.end(), skewed.begin(), skewed.end());
  }
  return data;
}

TEST(BlockSplitter, CutsBlocksOfUnlikeHalvesAndPacksThemSmaller) {
  const Bytes input = halvesOfUnlikeData(3);
  CompressOptions options = optionsForLevel(4);
  options.splitDepth = 0;
  CompressStats whole;
  const Bytes unsplit = compressSegment(input, options, &whole);
  options.splitDepth = 2;
  CompressStats cut;
  const Bytes split = compressSegment(input, options, &cut);
  EXPECT_TRUE(roundTrips(split, input));
  EXPECT_GT(cut.compressedBlocks, whole.compressedBlocks);
  EXPECT_LT(split.size(), unsplit.size());
}

// Where the data changes off the middle, a cut placed by cost finds the change; one at
// the middle leaves both kinds of data in one part.
TEST(BlockSplitter, CutsByCostWhereTheDataChanges) {
  const Bytes input = halvesOfUnlikeData(3, 40 * 1024);
  CompressOptions options = optionsForLevel(4);
  options.splitDepth = 1;
  const Bytes middle = compressSegment(input, options);
  options.cutByCost = true;
  const Bytes byCost = compressSegment(input, options);
  EXPECT_TRUE(roundTrips(byCost, input));
  EXPECT_LT(byCost.size() * 100, middle.size() * 99);
}

TEST(BlockSplitter, CutStreamsDecodeAtEveryDepth) {
  Bytes mixed = testing::longRepeats(31, 150000);  // repeats that cross the cuts
  const Bytes random = testing::randomBytes(32, 40000);
  mixed.insert(mixed.end(), random.begin(), random.end());
  mixed.insert(mixed.end(), 9000, 'q');
  const Bytes text = testing::textLike(33, 90000);
  mixed.insert(mixed.end(), text.begin(), text.end());
  const Bytes unlike = halvesOfUnlikeData(2);
  for (const Bytes* input : {static_cast<const Bytes*>(&mixed), &unlike}) {
    for (const int level : {4, 7, 9}) {
      for (unsigned depth = 1; depth <= 4; ++depth) {
        for (const std::size_t blockSize : {std::size_t{128 * 1024}, std::size_t{20000}}) {
          CompressOptions options = optionsForLevel(level);
          options.splitDepth = depth;
          options.blockSize = blockSize;
          EXPECT_TRUE(roundTrips(compressSegment(*input, options), *input))
              << "level " << level << " depth " << depth << " block size " << blockSize;
        }
      }
    }
  }
}

}  // namespace
}  // namespace drux::pack
