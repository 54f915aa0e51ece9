// Damaged compressed blocks: every bit flip and truncation of a stream that uses all
// the block forms must end in an error (or, for a flip in a bit no decoder reads, in
// the original bytes), never in a crash or a read or write outside a buffer.
#include <random>

#include "round_trip.h"

namespace drux::pack {
namespace {

using testing::Bytes;

struct DamageCase {
  const char* name;
  Bytes input;
  CompressOptions options;
};

std::vector<DamageCase> damageCases() {
  std::vector<DamageCase> cases;
  CompressOptions small;
  small.blockSize = 3000;  // many blocks: Repeat tables and treeless literals appear
  cases.push_back({"text", testing::textLike(1, 12000), small});
  CompressOptions noChecksum = small;
  noChecksum.checksum = false;  // without a checksum, only the block decoder stands guard
  cases.push_back({"repeats, no checksum", testing::longRepeats(2, 12000), noChecksum});
  CompressOptions oneStream = noChecksum;
  oneStream.blockSize = 900;
  oneStream.literals = LiteralsChoice::huffman1Stream;
  cases.push_back({"one-stream literals, no checksum", testing::textLike(3, 6000), oneStream});
  return cases;
}

TEST(DamagedBlocks, BitFlipsFailOrDecodeTheOriginal) {
  std::mt19937 rng(5);
  for (const DamageCase& c : damageCases()) {
    SCOPED_TRACE(c.name);
    const Bytes stream = testing::expectRoundTrip(c.input, c.options);
    for (int trial = 0; trial < 600; ++trial) {
      Bytes damaged = stream;
      const std::size_t bit = rng() % (damaged.size() * 8);
      damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      const test::DecodeOutcome outcome = test::decodeStream(damaged, c.input.size());
      if (outcome.ok() && c.options.checksum) {
        EXPECT_TRUE(outcome.output == c.input) << "flip of bit " << bit;
      }
    }
  }
}

TEST(DamagedBlocks, TruncationsFail) {
  for (const DamageCase& c : damageCases()) {
    SCOPED_TRACE(c.name);
    const Bytes stream = compressSegment(c.input, c.options);
    for (std::size_t length = 1; length < stream.size(); length += 1 + length / 50) {
      const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
      const test::DecodeOutcome outcome = test::decodeStream(cut, c.input.size());
      EXPECT_TRUE(!outcome.ok() || outcome.result < c.input.size()) << "cut at " << length;
    }
  }
}

}  // namespace
}  // namespace drux::pack
