// Sequence decoding and execution, run under every sequence decoder variant and both
// processor variants: repeat offsets, the history and output bounds, the exact end of
// the bit stream, and random blocks checked against a byte-by-byte model.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>

#include "block_runner.h"

namespace drux::test {
namespace {

constexpr unsigned kCorruption = static_cast<unsigned>(ErrorCode::corruptionDetected);
constexpr unsigned kDstTooSmall = static_cast<unsigned>(ErrorCode::dstSizeTooSmall);

Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes block(const Bytes& literals, const std::vector<TestSequence>& seqs, const SequencesOptions& options = {}) {
  return concat({rawLiterals(literals), predefinedSequences(seqs, options)});
}

class SequenceExecution : public ::testing::TestWithParam<std::tuple<SequenceVariant, bool>> {
 protected:
  SequenceExecution() : forced_(std::get<0>(GetParam()), std::get<1>(GetParam())) {}
  // A runner whose context uses the processor variant under test.
  BlockRunner runner(std::size_t capacity, const Bytes& history = {}, std::size_t historySkip = 0) {
    BlockRunner r(capacity, history, kBlockSizeLimit, historySkip);
    forced_.apply(r.ctx());
    return r;
  }

 private:
  ForcedVariant forced_;
};

TEST_P(SequenceExecution, NoSequencesWriteTheLiteralsOnly) {
  BlockRunner r = runner(5);
  ASSERT_EQ(r.decode(block(textBytes("hello"), {})), 5u);
  EXPECT_EQ(r.output(), textBytes("hello"));
}

TEST_P(SequenceExecution, RepeatOffsets) {
  struct Case {
    std::uint32_t litLength;
    std::uint32_t offsetValue;
    std::array<std::uint32_t, 3> repsBefore;
    std::uint32_t expectedOffset;  // 0: the sequence must fail
    std::array<std::uint32_t, 3> repsAfter;
  };
  const Case cases[] = {
      {1, 1, {1, 4, 8}, 1, {1, 4, 8}},  // first sequence of a frame: rep1 is 1
      {1, 2, {1, 4, 8}, 4, {4, 1, 8}},
      {1, 3, {1, 4, 8}, 8, {8, 1, 4}},
      {0, 1, {1, 4, 8}, 4, {4, 1, 8}},
      {0, 2, {1, 4, 8}, 8, {8, 1, 4}},
      {0, 3, {5, 4, 8}, 4, {4, 5, 4}},  // rep1 - 1
      {0, 3, {1, 4, 8}, 0, {}},         // rep1 - 1 = 0 is no offset at all
      {2, 10, {1, 4, 8}, 7, {7, 1, 4}},
  };
  Bytes history(16);
  for (std::size_t i = 0; i < history.size(); ++i) history[i] = static_cast<std::uint8_t>('A' + i);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "litLength " << c.litLength << " offsetValue " << c.offsetValue);
    BlockRunner r = runner(64, history);
    std::copy(c.repsBefore.begin(), c.repsBefore.end(), r.ctx()->repeatOffsets);
    const Bytes literals = textBytes(std::string(c.litLength, 'x'));
    const DecodeResult result = r.decode(block(literals, {{c.litLength, 4, c.offsetValue}}));
    if (c.expectedOffset == 0) {
      EXPECT_EQ(errorCodeOf(result), kCorruption);
      continue;
    }
    ASSERT_EQ(result, c.litLength + 4u) << resultName(result);
    Bytes expected = history;
    expected.insert(expected.end(), literals.begin(), literals.end());
    for (int k = 0; k < 4; ++k) expected.push_back(expected[expected.size() - c.expectedOffset]);
    EXPECT_EQ(r.output(), Bytes(expected.begin() + 16, expected.end()));
    EXPECT_EQ(std::vector<std::uint32_t>(r.ctx()->repeatOffsets, r.ctx()->repeatOffsets + 3),
              std::vector<std::uint32_t>(c.repsAfter.begin(), c.repsAfter.end()));
  }
}

TEST_P(SequenceExecution, ShortOffsetsRepeatTheirPattern) {
  // Offsets 1 to 15 take the spreading and 8-byte paths; from 16 to 31 a match's second
  // chunk reads bytes its first chunk has just written; long matches cross many chunks.
  // An exact capacity sends the sequence to the careful path, room behind it to the
  // chunked one.
  for (std::uint32_t offset = 1; offset <= 33; ++offset) {
    for (std::uint32_t matchLength : {3u, 10u, 17u, 32u, 33u, 40u}) {
      for (std::size_t room : {std::size_t{0}, 2 * kWildcopyOverlength}) {
        const Bytes literals = textBytes(std::string("0123456789abcdefghijklmnopqrstuvwxyz").substr(0, offset));
        BlockRunner r = runner(offset + matchLength + room);
        ASSERT_EQ(r.decode(block(literals, {withDistance(offset, matchLength, offset)})), offset + matchLength);
        const Bytes out = r.output();
        for (std::size_t i = offset; i < out.size(); ++i) ASSERT_EQ(out[i], out[i - offset]) << offset << " " << i;
      }
    }
  }
}

TEST_P(SequenceExecution, MatchesReachBackToTheFrameStartAndNoFurther) {
  // 16 bytes lie before the block; the frame starts 8 bytes in, after an earlier frame.
  const Bytes history = textBytes("earlier!frame...");
  {
    BlockRunner r = runner(3, history, 8);
    ASSERT_EQ(r.decode(block({}, {withDistance(0, 3, 8)})), 3u);
    EXPECT_EQ(r.output(), textBytes("fra"));
  }
  {
    BlockRunner r = runner(3, history, 8);
    EXPECT_EQ(errorCodeOf(r.decode(block({}, {withDistance(0, 3, 9)}))), kCorruption);
  }
}

TEST_P(SequenceExecution, BitStreamMustEndExactly) {
  const std::vector<TestSequence> seqs = {withDistance(1, 3, 1), withDistance(0, 5, 2)};
  const Bytes good = block(textBytes("ab"), seqs);
  BlockRunner r = runner(64);
  ASSERT_EQ(r.decode(good), 10u);

  const Bytes unreadBit = block(textBytes("ab"), seqs, {.unreadBits = 1});
  Bytes lastByteZero = good;
  lastByteZero.push_back(0);
  const Bytes noStream = block(textBytes("ab"), seqs, {.emptyStream = true});
  for (const Bytes* damaged : std::vector<const Bytes*>{&unreadBit, &lastByteZero, &noStream}) {
    BlockRunner d = runner(64);
    EXPECT_EQ(errorCodeOf(d.decode(*damaged)), kCorruption);
  }
  // Without its first byte the stream runs out of bits; what the sequences then decode
  // to decides which error comes first, but one must.
  Bytes truncated = good;
  truncated.erase(truncated.begin() + 5);
  BlockRunner d = runner(64);
  EXPECT_TRUE(isError(d.decode(truncated)));
}

TEST_P(SequenceExecution, RoomAndLiteralLimits) {
  const Bytes literals = textBytes("abcdefghij");
  const std::vector<TestSequence> seqs = {withDistance(4, 9, 3)};
  const Bytes b = block(literals, seqs);
  {  // Ends exactly at the buffer's end: the careful tail writes the last bytes.
    BlockRunner r = runner(19);
    ASSERT_EQ(r.decode(b), 19u);
    EXPECT_EQ(r.output(), textBytes("abcdbcdbcdbcdefghij"));
  }
  {  // One byte short for the remaining literals.
    BlockRunner r = runner(18);
    EXPECT_EQ(errorCodeOf(r.decode(b)), kDstTooSmall);
  }
  {  // One byte short for the sequence itself.
    BlockRunner r = runner(12);
    EXPECT_EQ(errorCodeOf(r.decode(b)), kDstTooSmall);
  }
  {  // A literal length beyond the literals.
    BlockRunner r = runner(64);
    EXPECT_EQ(errorCodeOf(r.decode(block(literals, {withDistance(11, 3, 1)}))), kCorruption);
  }
}

// Output of a block by the format's rules, one byte at a time.
struct ModelBlock {
  Bytes history;
  Bytes literals;
  std::vector<TestSequence> seqs;
  Bytes expected;
};

// Random sequences: lengths small and large, offsets short (spread paths) and far, and
// repeats of the last offset.
ModelBlock randomModelBlock(std::mt19937& rng, std::size_t literalCount, std::size_t maxOutput) {
  ModelBlock m;
  m.history = randomBytes(rng, below(rng, 40), 4 + below(rng, 250));
  m.literals = randomBytes(rng, literalCount, 4 + below(rng, 250));
  Bytes out = m.history;
  std::size_t lit = 0;
  std::uint32_t rep1 = 1;
  const std::size_t nbSeq = rng() % 60;
  for (std::size_t i = 0; i < nbSeq; ++i) {
    const unsigned llKind = below(rng, 10);
    std::size_t ll = llKind < 3 ? 0 : llKind < 7 ? rng() % 16 : llKind < 9 ? 16 + rng() % 48 : rng() % 300;
    ll = std::min(ll, literalCount - lit);
    const std::size_t available = out.size() + ll;
    const std::size_t produced = out.size() - m.history.size() + (literalCount - lit);
    if (available == 0 || produced + 3 > maxOutput) break;
    const unsigned mlKind = below(rng, 20);
    std::size_t ml = mlKind < 10 ? 3 + rng() % 16 : mlKind < 16 ? 19 + rng() % 62 : mlKind < 19 ? 81 + rng() % 520 : 600 + rng() % 5000;
    ml = std::min(ml, maxOutput - produced);
    TestSequence seq;
    std::uint32_t distance;
    if (ll > 0 && rep1 <= available && rng() % 5 == 0) {
      distance = rep1;
      seq = {static_cast<std::uint32_t>(ll), static_cast<std::uint32_t>(ml), 1};
    } else {
      const std::size_t span = rng() % 2 ? std::min<std::size_t>(available, 16) : available;
      distance = static_cast<std::uint32_t>(1 + rng() % span);
      seq = withDistance(static_cast<std::uint32_t>(ll), static_cast<std::uint32_t>(ml), distance);
    }
    rep1 = distance;
    out.insert(out.end(), m.literals.begin() + static_cast<std::ptrdiff_t>(lit),
               m.literals.begin() + static_cast<std::ptrdiff_t>(lit + ll));
    lit += ll;
    for (std::size_t k = 0; k < ml; ++k) out.push_back(out[out.size() - distance]);
    m.seqs.push_back(seq);
  }
  out.insert(out.end(), m.literals.begin() + static_cast<std::ptrdiff_t>(lit), m.literals.end());
  m.expected.assign(out.begin() + static_cast<std::ptrdiff_t>(m.history.size()), out.end());
  return m;
}

TEST_P(SequenceExecution, RandomBlocksMatchTheModel) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 400; ++round) {
    const bool large = round % 40 == 0;  // literals split between output and literalBuffer
    const std::size_t literalCount = large ? 65537 + rng() % 30000 : rng() % 400;
    const ModelBlock m = randomModelBlock(rng, literalCount, large ? kBlockSizeLimit : 4000);
    const Bytes b = concat({rawLiterals(m.literals), predefinedSequences(m.seqs)});
    // Exact capacity, some slack, or enough for the literals to go behind the output.
    const unsigned room = below(rng, 3);
    const std::size_t capacity = room == 0   ? m.expected.size()
                                 : room == 1 ? m.expected.size() + rng() % 100
                                             : kBlockSizeLimit + literalCount + 65 + rng() % 100;
    BlockRunner r = runner(capacity, m.history);
    const DecodeResult result = r.decode(b);
    ASSERT_EQ(result, m.expected.size()) << "round " << round << ": " << resultName(result);
    ASSERT_EQ(r.output(), m.expected) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, SequenceExecution,
                         ::testing::Combine(::testing::Values(SequenceVariant::plain, SequenceVariant::split,
                                                              SequenceVariant::prefetch),
                                            ::testing::Bool()),
                         [](const auto& p) {
                           return std::string(variantName(std::get<0>(p.param))) +
                                  (std::get<1>(p.param) ? "Bmi2" : "Generic");
                         });

}  // namespace
}  // namespace drux::test
