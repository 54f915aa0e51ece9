// Every level packs generated and real data into streams that decode back to the input,
// and the parallel packer's output does not depend on the thread count.
#include <gtest/gtest.h>

#include "pack/block/compression_level.h"
#include "pack/block/parallel_compressor.h"
#include "pack/block/processor_variant.h"
#include "pack/block/segment_compressor.h"
#include "sample_data.h"
#include "test_support.h"

namespace drux::pack {
namespace {

using testing::Bytes;

struct NamedInput {
  const char* name;
  Bytes bytes;
};

// Small inputs that still reach the interesting paths: long and short repeats, far
// repeats, incompressible stretches, runs, binary code.
std::vector<NamedInput> inputs() {
  Bytes mixed = testing::textLike(7, 60000);
  const Bytes random = testing::randomBytes(8, 20000);
  mixed.insert(mixed.end(), random.begin(), random.end());
  mixed.insert(mixed.end(), 5000, 'z');
  const Bytes again = testing::textLike(7, 30000);  // repeats the start from far back
  mixed.insert(mixed.end(), again.begin(), again.end());
  return {
      {"empty", {}},
      {"one byte", {0x5A}},
      {"short text", testing::textLike(1, 45)},
      {"text", testing::textLike(2, 200000)},
      {"random", testing::randomBytes(3, 70000)},
      {"skewed", testing::skewedBytes(4, 100000, 12)},
      {"long repeats", testing::longRepeats(5, 250000)},
      {"zeros", Bytes(150000, 0)},
      {"executable", testing::systemFile(300000, 8192)},
      {"mixed", mixed},
  };
}

bool roundTrips(const Bytes& stream, const Bytes& input) {
  const test::DecodeOutcome outcome = test::decodeStream(stream, input.size());
  return outcome.ok() && outcome.output == input;
}

TEST(Levels, EveryLevelRoundTripsEveryInput) {
  for (const NamedInput& input : inputs()) {
    for (int level = kMinLevel; level <= kMaxLevel; ++level) {
      const Bytes stream = compressSegment(input.bytes, optionsForLevel(level));
      EXPECT_TRUE(roundTrips(stream, input.bytes)) << input.name << " at level " << level;
    }
  }
}

TEST(Levels, HigherLevelsPackRealDataAtLeastAsSmall) {
  const Bytes exe = testing::systemFile(300000, 8192);
  ASSERT_FALSE(exe.empty());
  const std::size_t fastest = compressSegment(exe, optionsForLevel(kMinLevel)).size();
  const std::size_t fallback = compressSegment(exe, optionsForLevel(kDefaultLevel)).size();
  const std::size_t smallest = compressSegment(exe, optionsForLevel(kMaxLevel)).size();
  EXPECT_LE(fallback, fastest);
  EXPECT_LE(smallest, fallback);
  EXPECT_LT(smallest, exe.size() / 2);
}

// The loops compiled for BMI1 + BMI2 and the generic ones (all that other processors
// have) must write the same bytes: the fast levels' finders, and the sequence coder at
// every level. On a processor without BMI2 both runs take the generic loops.
TEST(Levels, GenericLoopsPackTheSameBytesAsTheProcessorsOwn) {
  for (const NamedInput& input : inputs()) {
    for (const int level : {1, 2, kDefaultLevel, kMaxLevel}) {
      const Bytes own = compressSegment(input.bytes, optionsForLevel(level));
      forceGenericPackingLoops(true);
      const Bytes generic = compressSegment(input.bytes, optionsForLevel(level));
      forceGenericPackingLoops(false);
      EXPECT_EQ(generic, own) << input.name << " at level " << level;
    }
  }
}

TEST(ParallelPacking, OutputIsTheSameForEveryThreadCountAndDecodes) {
  const Bytes a = testing::textLike(21, 180000);
  const Bytes b = testing::longRepeats(22, 70000);
  const Bytes c;  // an empty segment still yields its (empty) stream
  const ByteView segments[] = {a, b, c};
  for (const int level : {kMinLevel, kDefaultLevel, kMaxLevel}) {
    CompressOptions options = optionsForLevel(level);
    options.frameSize = 40000;  // many frames, so that frames of one segment run in parallel
    const std::vector<Bytes> one = compressSegments(segments, options, 1);
    ASSERT_EQ(one.size(), 3u);
    EXPECT_TRUE(roundTrips(one[0], a)) << "level " << level;
    EXPECT_TRUE(roundTrips(one[1], b)) << "level " << level;
    EXPECT_TRUE(one[2].empty());
    EXPECT_EQ(one[0], compressSegment(a, options)) << "frames cut the same way as the serial packer";
    for (const unsigned threads : {2u, 3u, 8u}) {
      EXPECT_EQ(compressSegments(segments, options, threads), one) << threads << " threads, level " << level;
    }
  }
}

// Keeps what the packer hands on, piece by piece, and may refuse a piece.
class RecordingSink final : public StreamSink {
 public:
  explicit RecordingSink(std::size_t segments, std::size_t refuseAt = SIZE_MAX)
      : streams(segments), refuseAt_(refuseAt) {}
  bool append(std::size_t segment, ByteView bytes) override {
    if (pieces++ == refuseAt_) return false;
    streams[segment].insert(streams[segment].end(), bytes.begin(), bytes.end());
    return true;
  }
  std::vector<Bytes> streams;
  std::size_t pieces = 0;

 private:
  std::size_t refuseAt_;
};

// Frames whose streams outgrow the packer's buffer reach the sink in pieces while they
// are packed (the one next in order) or whole (those packed ahead of it); either way the
// streams are the serial packer's, whatever the thread count.
TEST(ParallelPacking, LargeFramesStreamIntoTheSinkInPiecesThatAddUpToTheSameBytes) {
  Bytes a = testing::randomBytes(31, 1500000);  // stored nearly as it is: a large stream
  const Bytes text = testing::textLike(32, 400000);
  a.insert(a.end(), text.begin(), text.end());
  const Bytes b = testing::randomBytes(33, 900000);
  const ByteView segments[] = {a, b};
  const std::uint64_t sizes[] = {a.size(), b.size()};
  for (const int level : {kMinLevel, kDefaultLevel}) {
    CompressOptions options = optionsForLevel(level);
    options.frameSize = 800000;
    const std::size_t frames = 3 + 2;
    for (const unsigned threads : {1u, 2u, 3u}) {
      SegmentsInMemory source(segments);
      RecordingSink sink(2);
      ASSERT_TRUE(compressSegments(sizes, source, options, threads, sink));
      EXPECT_EQ(sink.streams[0], compressSegment(a, options)) << threads << " threads, level " << level;
      EXPECT_EQ(sink.streams[1], compressSegment(b, options)) << threads << " threads, level " << level;
      if (threads == 1) {
        EXPECT_GT(sink.pieces, frames) << "level " << level;
      }
    }
  }
}

TEST(ParallelPacking, ASinkRefusingAPieceStopsThePacking) {
  const Bytes a = testing::randomBytes(34, 2000000);
  const ByteView segments[] = {a};
  const std::uint64_t sizes[] = {a.size()};
  CompressOptions options = optionsForLevel(kMinLevel);
  options.frameSize = 800000;  // with two threads, a frame is packed ahead of the refused one
  for (const unsigned threads : {1u, 2u}) {
    SegmentsInMemory source(segments);
    RecordingSink sink(1, 0);
    EXPECT_FALSE(compressSegments(sizes, source, options, threads, sink)) << threads;
    EXPECT_EQ(sink.pieces, 1u) << "nothing is handed on after a refusal, " << threads << " threads";
  }
}

}  // namespace
}  // namespace drux::pack
