// The parser's output, replayed by a small interpreter that follows the decoder's rules
// for repeat offsets, must rebuild every block; and every length and offset must map to
// a code whose baseline and extra bits give it back.
#include <gtest/gtest.h>

#include <functional>

#include "pack/block/block_parser.h"
#include "pack/block/sequence_code_map.h"
#include "sample_data.h"

namespace drux::pack {
namespace {

using testing::Bytes;
constexpr std::size_t kBlockSize = 128 * 1024;

// Lengths are checked exhaustively, up to 131071 literals and 131074 match bytes. The code is held
// to its maximum before it indexes the tables, and the extra part must fit its bit count as well
// as add up, since a value too wide for its bits could not be stored.
TEST(SequenceCodeMap, EveryValueLiesInItsCodesRange) {
  for (std::uint32_t ll = 0; ll < (1u << 17); ++ll) {
    const unsigned code = literalLengthCode(ll);
    ASSERT_LE(code, kMaxLL);
    ASSERT_GE(ll, LL_base[code]);
    ASSERT_LT(literalLengthExtra(ll, code), 1u << LL_bits[code]) << ll;
    ASSERT_EQ(LL_base[code] + literalLengthExtra(ll, code), ll);
  }
  for (std::uint32_t ml = kMinMatch; ml < (1u << 17) + kMinMatch; ++ml) {
    const unsigned code = matchLengthCode(ml);
    ASSERT_LE(code, kMaxML);
    ASSERT_GE(ml, ML_base[code]);
    ASSERT_LT(matchLengthExtra(ml, code), 1u << ML_bits[code]) << ml;
    ASSERT_EQ(ML_base[code] + matchLengthExtra(ml, code), ml);
  }
  // Offset values span 32 bits, so only samples are tried, close to the small boundaries and at
  // both large ends.
  for (std::uint32_t value : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 1000u, (1u << 24) + 3, 0xFFFFFFFFu}) {
    const unsigned code = offsetCode(value);
    ASSERT_LT(offsetExtra(value, code), 1u << OF_bits[code]);
    // Codes 0 and 1 cover the values 1 to 3, which name repeat offsets and have no distance of
    // their own. From 4 on the distance is the value minus 3, so 4 means distance 1.
    if (code >= 2) {
      EXPECT_EQ(OF_base[code] + offsetExtra(value, code), value - 3);
    }
  }
  EXPECT_EQ(literalLengthCode(131071), 35u);
  EXPECT_EQ(matchLengthCode(131074), 52u);
}

// Replays sequences with the decoder's repeat-offset rules, written out independently.
struct Replayer {
  // Has to match kInitialRepeatOffsets, because the parser test compares both histories after
  // every block.
  std::uint32_t rep[3] = {1, 4, 8};

  // Appends the block to `out` (which holds the frame so far); false when it is invalid.
  bool replay(const SequenceStore& store, Bytes& out) {
    std::size_t lit = 0;
    for (const Sequence& s : store.sequences) {
      if (lit + s.litLength > store.literals.size()) return false;
      out.insert(out.end(), store.literals.begin() + static_cast<std::ptrdiff_t>(lit),
                 store.literals.begin() + static_cast<std::ptrdiff_t>(lit + s.litLength));
      lit += s.litLength;
      std::uint32_t offset;
      if (s.offsetValue > 3) {
        offset = s.offsetValue - 3;
        rep[2] = rep[1];
        rep[1] = rep[0];
        rep[0] = offset;
      } else if (s.offsetValue == 1) {
        // With literals before it, value 1 repeats the latest offset and leaves the history alone.
        // Without them it means the second offset, and the first two trade places.
        if (s.litLength == 0) {
          offset = rep[1];
          rep[1] = rep[0];
          rep[0] = offset;
        } else {
          offset = rep[0];
        }
      } else {
        // Values 2 and 3 select slot 1 or 2 after literals, and slot 2 or 3 without them, where 3
        // stands for rep[0] - 1. From {10, 20, 30}, slot 1 gives {20, 10, 30}, slot 2 gives {30,
        // 10, 20} and slot 3 gives {9, 10, 20}.
        const std::uint32_t i = 1 + (s.offsetValue - 2) + (s.litLength == 0 ? 1 : 0);
        // Must be read before the shifts below overwrite the slots.
        offset = i == 3 ? rep[0] - 1 : rep[i];
        if (i != 1) rep[2] = rep[1];
        rep[1] = rep[0];
        rep[0] = offset;
      }
      // An offset of 0 can arise from rep[0] - 1 when the latest offset is 1.
      if (offset == 0 || offset > out.size() || s.matchLength < kMinMatch) return false;
      // Copies byte by byte because a match may overlap its own output; the source index advances
      // as out grows.
      for (std::uint32_t k = 0; k < s.matchLength; ++k) out.push_back(out[out.size() - offset]);
    }
    // Literals left after the last sequence close the block.
    out.insert(out.end(), store.literals.begin() + static_cast<std::ptrdiff_t>(lit), store.literals.end());
    return true;
  }
};

struct ParseCase {
  const char* name;
  std::function<Bytes()> make;
};

TEST(GreedyHashParser, ReplayRebuildsEveryBlockOfTheFrame) {
  const ParseCase cases[] = {
      {"text", [] { return testing::textLike(1, 300000); }},
      {"random", [] { return testing::randomBytes(2, 70000); }},
      {"zeros", [] { return Bytes(200000, 0); }},
      {"repeats", [] { return testing::longRepeats(3, 300000); }},
      {"executable", [] { return testing::systemFile(300000); }},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes input = c.make();
    ParserState state;
    // Done once for the whole input: the parser state, both histories and the rebuilt bytes carry
    // over from block to block, so later blocks can refer to earlier ones.
    resetParser(state, ParserParams{}, input.data(), input.size());
    RepeatOffsets reps = kInitialRepeatOffsets;
    Replayer replayer;
    Bytes rebuilt;
    SequenceStore store;
    std::size_t sequences = 0, repeatCodes = 0;
    for (std::size_t at = 0; at < input.size(); at += kBlockSize) {
      const std::size_t end = std::min(input.size(), at + kBlockSize);
      parseGreedyHash(state, input.data() + at, input.data() + end, reps, store);
      ASSERT_TRUE(replayer.replay(store, rebuilt));
      // Also guarantees that the comparison below has enough rebuilt bytes to read.
      ASSERT_EQ(rebuilt.size(), end);
      ASSERT_TRUE(std::equal(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(end), rebuilt.begin()));
      ASSERT_EQ(reps[0], replayer.rep[0]);
      ASSERT_EQ(reps[1], replayer.rep[1]);
      ASSERT_EQ(reps[2], replayer.rep[2]);
      sequences += store.sequences.size();
      for (const Sequence& s : store.sequences) repeatCodes += s.offsetValue <= 3;
    }
    // Random bytes may hold no match at all, so nothing is demanded of their sequences.
    if (c.name != std::string("random")) {
      EXPECT_GT(sequences, 0u);
      EXPECT_GT(repeatCodes, 0u);
    }
  }
}

TEST(RepeatOffsets, EveryCodeNamesTheDistanceItWasChosenFor) {
  // Histories where rep1 - 1 equals none, and distances that hit each slot.
  const RepeatOffsets history = {10, 20, 30};
  for (std::uint32_t litLength : {0u, 5u}) {
    // 9 is the latest offset minus 1, 10, 20 and 30 hit the three slots, and 31 hits none.
    for (std::uint32_t distance : {9u, 10u, 20u, 30u, 31u}) {
      RepeatOffsets reps = history;
      const std::uint32_t value = offsetValueFor(reps, distance, litLength);
      SequenceStore store;
      store.literals.assign(litLength, 'x');
      store.sequences.push_back({litLength, 4, value});
      Replayer replayer;
      std::copy(history.begin(), history.end(), replayer.rep);
      // Longer than the largest distance, so every match has a source.
      Bytes out(64, 'y');
      ASSERT_TRUE(replayer.replay(store, out));
      updateRepeatOffsets(reps, value, litLength);
      // Whichever code was chosen, the distance used ends up at the front of the history.
      EXPECT_EQ(replayer.rep[0], distance) << "ll " << litLength << " distance " << distance;
      EXPECT_EQ(reps[0], replayer.rep[0]);
      EXPECT_EQ(reps[1], replayer.rep[1]);
      EXPECT_EQ(reps[2], replayer.rep[2]);
    }
  }
  // Value 1 means 10 after literals but 20 without them; 9 without literals is 10 - 1, value 3.
  EXPECT_EQ(offsetValueFor(history, 10, 5), 1u);
  EXPECT_EQ(offsetValueFor(history, 20, 0), 1u);
  EXPECT_EQ(offsetValueFor(history, 9, 0), 3u);
  EXPECT_EQ(offsetValueFor(history, 10, 0), 13u);  // rep1 cannot repeat right after a match
}

}  // namespace
}  // namespace drux::pack
