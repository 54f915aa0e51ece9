// Whole-segment round trips over generated and real data with the frame and block
// layouts the compressor can produce.
#include <functional>

#include "round_trip.h"

namespace drux::pack {
namespace {

using testing::Bytes;
using testing::expectRoundTrip;

// Pins the writer's exact output, which a round trip cannot do: writer and decoder could change
// together and still agree. The input appears unchanged as 0x61 0x62 0x63, and the closing 0x00 is
// a sequence count of 0.
TEST(SegmentCompressor, WritesTheMinimalRawLiteralsFrameByteForByte) {
  CompressOptions options;
  options.contentSize = false;
  options.checksum = false;
  options.blocks = BlockChoice::compressed;
  options.literals = LiteralsChoice::raw;
  const Bytes stream = compressSegment(Bytes{'a', 'b', 'c'}, options);
  const Bytes expected = {0x44, 0x52, 0x55, 0x58, 0x00, 0x00, 0x2D, 0x00, 0x00, 0x18, 0x61, 0x62, 0x63, 0x00};
  EXPECT_EQ(stream, expected);
  EXPECT_TRUE(test::decodesTo(stream, Bytes{'a', 'b', 'c'}));
}

// Yields 250,000 generated bytes plus up to 60,000 from an executable, so the total length depends
// on the machine.
Bytes mixedContent() {
  Bytes out = testing::textLike(11, 90000);
  out.resize(out.size() + 70000, 0);  // a run long enough for whole RLE blocks
  const Bytes random = testing::randomBytes(12, 40000);
  out.insert(out.end(), random.begin(), random.end());
  const Bytes exe = testing::systemFile(60000, 4096);
  out.insert(out.end(), exe.begin(), exe.end());
  // The same seed gives the first 50,000 bytes of the opening text again, at least 200,000 bytes
  // after they first appeared.
  const Bytes again = testing::textLike(11, 50000);  // repeats the start from far back
  out.insert(out.end(), again.begin(), again.end());
  return out;
}

struct NamedInput {
  const char* name;
  // A function rather than the bytes, so that each input is built only when its turn comes.
  std::function<Bytes()> make;
};

struct NamedOptions {
  const char* name;
  CompressOptions options;
};

// Starts from the default options and lets the callback change a few, so a layout can be written
// inside the table's initializer.
CompressOptions with(std::function<void(CompressOptions&)> set) {
  CompressOptions options;
  set(options);
  return options;
}

TEST(SegmentCompressor, RoundTripsEveryInputUnderEveryLayout) {
  const NamedInput inputs[] = {
      {"empty", [] { return Bytes{}; }},
      {"one byte", [] { return Bytes{42}; }},
      {"short text", [] { return testing::textLike(1, 37); }},
      {"text", [] { return testing::textLike(2, 300000); }},
      {"random", [] { return testing::randomBytes(3, 150000); }},
      {"zeros", [] { return Bytes(200000, 0); }},
      {"skewed", [] { return testing::skewedBytes(4, 100000, 40); }},
      {"long repeats", [] { return testing::longRepeats(5, 300000); }},
      {"executable", [] { return testing::systemFile(400000); }},
      {"mixed", mixedContent},
  };
  const NamedOptions layouts[] = {
      {"default", {}},
      {"no checksum, no content size", with([](CompressOptions& o) {
         o.checksum = false;
         o.contentSize = false;
       })},
      {"many small frames", with([](CompressOptions& o) { o.frameSize = 30000; })},
      {"small blocks", with([](CompressOptions& o) { o.blockSize = 900; })},
      {"compressed forced", with([](CompressOptions& o) {
         o.blocks = BlockChoice::compressed;
         o.blockSize = 100000;
       })},
      {"raw, RLE and compressed in turn", with([](CompressOptions& o) {
         o.blocks = BlockChoice::cycle;
         o.blockSize = 20000;
       })},
  };
  for (const NamedInput& input : inputs) {
    // Built once and shared by all layouts, which are thus compared on identical bytes: ten inputs
    // under six layouts make 60 round trips.
    const Bytes data = input.make();
    for (const NamedOptions& layout : layouts) {
      SCOPED_TRACE(std::string(input.name) + " / " + layout.name);
      expectRoundTrip(data, layout.options);
    }
  }
}

TEST(SegmentCompressor, MixesBlockTypesAcrossManyFrames) {
  CompressOptions options;
  options.frameSize = 45000;
  // The 70,000 zeros span at least six whole blocks of 9,000 bytes wherever the cuts fall, which
  // gives the cycle blocks that RLE can represent.
  options.blockSize = 9000;
  options.blocks = BlockChoice::cycle;
  CompressStats stats;
  const Bytes input = mixedContent();
  const Bytes stream = expectRoundTrip(input, options, &stats);
  // With the executable's full 60,000 bytes the input is 310,000 long: six frames of 45,000 and a
  // seventh of 40,000.
  EXPECT_GE(stats.frames, 7u);
  EXPECT_GT(stats.rawBlocks, 0u);
  EXPECT_GT(stats.rleBlocks, 0u);
  EXPECT_GT(stats.compressedBlocks, 0u);
  // A buffer one byte short of the content fails cleanly.
  EXPECT_FALSE(test::decodeStream(stream, input.size() - 1).ok());
}

TEST(SegmentCompressor, CompressesRedundantData) {
  const Bytes text = testing::textLike(7, 200000);
  CompressStats stats;
  const Bytes stream = expectRoundTrip(text, {}, &stats);
  EXPECT_LT(stream.size(), text.size() / 3);
  // Blocks are chosen automatically here, so a raw block would mean that compressing text had
  // failed to pay off.
  EXPECT_EQ(stats.rawBlocks, 0u);
  const Bytes random = testing::randomBytes(8, 200000);
  // Incompressible data costs little more than its size: raw blocks and frame overhead.
  EXPECT_LE(compressSegment(random).size(), random.size() + 32);
}

}  // namespace
}  // namespace drux::pack
