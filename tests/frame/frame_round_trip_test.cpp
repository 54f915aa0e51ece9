// Streams written by the frame writers decode back to their content: many seeded random
// layouts of frames, blocks and skippable frames.
#include <gtest/gtest.h>

#include <random>

#include "pack/frame/frame_writer.h"
#include "test_support.h"

namespace drux {
namespace {

using test::Bytes;

// Content with runs (which become RLE blocks) and text-like stretches.
Bytes randomContent(std::mt19937& rng, std::size_t size) {
  Bytes out;
  out.reserve(size);
  // Each pass adds one stretch, clipped to what is left, so the result has exactly the requested
  // size. A size of 0 skips the loop and draws nothing from rng.
  while (out.size() < size) {
    const std::size_t left = size - out.size();
    const std::size_t run = std::min<std::size_t>(left, 1 + rng() % 5000);
    if (rng() % 3 == 0) {
      // The byte value is drawn once and repeated, which makes the whole stretch a single run.
      out.insert(out.end(), run, static_cast<std::uint8_t>(rng()));
    } else {
      for (std::size_t i = 0; i < run; ++i) out.push_back(static_cast<std::uint8_t>('a' + rng() % 26));
    }
  }
  return out;
}

// Each seed fixes its own generator, and the trace names it, so a failing layout can be run again
// alone.
TEST(FrameRoundTrip, RandomLayoutsDecodeToTheirContent) {
  constexpr std::uint32_t kBlockSizes[] = {1, 7, 100, 4096, 65536, kBlockSizeLimit};
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    Bytes stream;
    Bytes expected;
    // Zero to three frames. With none, the stream is empty and has to decode to empty content.
    const unsigned frames = rng() % 4;
    for (unsigned f = 0; f < frames; ++f) {
      if (rng() % 2 == 0) {
        // The skippable frame's bytes are not added to expected, so a decoder that let them
        // through would fail the comparison.
        pack::writeSkippableFrame(stream, rng() % 16, randomContent(rng, rng() % 40));
      }
      // One frame in four is empty; the others hold up to 149999 bytes.
      const std::size_t size = rng() % 4 == 0 ? 0 : rng() % 150000;
      const Bytes content = randomContent(rng, size);
      pack::PlainFrameOptions options;
      options.blockSize = kBlockSizes[rng() % std::size(kBlockSizes)];
      if (options.blockSize == 1 && size > 2000) options.blockSize = 7;  // keep the stream small
      options.checksum = rng() % 2 == 0;
      options.stateContentSize = rng() % 2 == 0;
      options.useRle = rng() % 4 != 0;
      pack::writePlainFrame(stream, content, options);
      expected.insert(expected.end(), content.begin(), content.end());
    }
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", " << frames << " frames, " << expected.size()
                                      << " bytes");
    EXPECT_TRUE(test::decodesTo(stream, expected));
    // A buffer one byte short must be refused. Empty content is left out because size() - 1 would
    // wrap around to the largest std::size_t.
    if (!expected.empty()) {
      EXPECT_EQ(test::decodeStream(stream, expected.size() - 1).name(), "Destination buffer is too small");
    }
    // More room than needed changes nothing: the result is still the content's size.
    const auto roomy = test::decodeStream(stream, expected.size() + 100);
    EXPECT_EQ(roomy.result, expected.size());
  }
}

// The user data is as long as the nibble, so the frames carry 0 to 15 bytes, the first being
// empty. Sixteen copies of "abc" make 48 expected bytes.
TEST(FrameRoundTrip, EverySkippableMagicIsSkipped) {
  const Bytes abc = test::bytesOf("abc");
  Bytes stream;
  Bytes expected;
  for (unsigned nibble = 0; nibble < 16; ++nibble) {
    pack::writeSkippableFrame(stream, nibble, Bytes(nibble, 0x44));  // user bytes may look like a magic
    pack::writePlainFrame(stream, abc);
    expected.insert(expected.end(), abc.begin(), abc.end());
  }
  EXPECT_TRUE(test::decodesTo(stream, expected));
}

TEST(FrameRoundTrip, FramesDecodeBackToBack) {
  const Bytes first = test::bytesOf("first frame|");
  const Bytes second = test::bytesOf("second");
  Bytes stream;
  pack::writePlainFrame(stream, first);
  pack::writePlainFrame(stream, second);
  // The capacity is exactly the two contents together, 12 + 6 = 18 bytes, so the second frame must
  // start right where the first one's output ended.
  const auto outcome = test::decodeStream(stream, first.size() + second.size());
  ASSERT_TRUE(outcome.ok()) << outcome.name();
  EXPECT_EQ(std::string(outcome.output.begin(), outcome.output.end()), "first frame|second");
}

}  // namespace
}  // namespace drux
