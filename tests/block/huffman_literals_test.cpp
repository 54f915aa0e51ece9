// Huffman-coded literals as the block decoder uses them: treeless literals reusing the
// frame's table, and decoded literals in every placement, read back through sequences.
#include <gtest/gtest.h>

#include <random>

#include "block_runner.h"

namespace drux::test {
namespace {

// Huffman literals over the alphabet {0, 1}: the direct description 80 10 states weight 1
// for symbol 0 and implies weight 1 for symbol 1, so each symbol is one bit, its own value.
Bytes binaryHuffmanLiterals(const Bytes& literals, bool treeless, bool fourStreams) {
  auto stream = [](auto first, auto last) {
    BackwardStreamBuilder bits;
    for (auto it = first; it != last; ++it) bits.add(*it, 1);
    return bits.finish();
  };
  Bytes body = treeless ? Bytes{} : Bytes{0x80, 0x10};
  if (!fourStreams) {
    const Bytes s = stream(literals.begin(), literals.end());
    body.insert(body.end(), s.begin(), s.end());
  } else {
    const std::size_t share = (literals.size() + 3) / 4;
    Bytes streams[4];
    for (std::size_t i = 0; i < 4; ++i) {
      const std::size_t from = std::min(literals.size(), i * share);
      const std::size_t to = i == 3 ? literals.size() : std::min(literals.size(), from + share);
      streams[i] = stream(literals.begin() + static_cast<std::ptrdiff_t>(from),
                          literals.begin() + static_cast<std::ptrdiff_t>(to));
    }
    for (std::size_t i = 0; i < 3; ++i) {
      body.push_back(static_cast<std::uint8_t>(streams[i].size()));
      body.push_back(static_cast<std::uint8_t>(streams[i].size() >> 8));
    }
    for (const Bytes& s : streams) body.insert(body.end(), s.begin(), s.end());
  }
  const unsigned sizeFormat = !fourStreams ? 0 : literals.size() < 1024 && body.size() < 1024 ? 1 : 3;
  return concat({huffmanLiteralsHeader(treeless, sizeFormat, literals.size(), body.size()), body});
}

TEST(HuffmanLiterals, TreelessLiteralsReuseTheFramesTable) {
  std::mt19937 rng(3);
  for (bool fourStreams : {false, true}) {
    const Bytes first = randomBytes(rng, 40, 2);
    const Bytes second = randomBytes(rng, 50, 2);
    BlockRunner r(90);
    ASSERT_EQ(r.decode(concat({binaryHuffmanLiterals(first, false, fourStreams), Bytes{0}})), 40u);
    ASSERT_EQ(r.decode(concat({binaryHuffmanLiterals(second, true, fourStreams), Bytes{0}})), 50u);
    EXPECT_EQ(r.output(), concat({first, second}));
  }
}

TEST(HuffmanLiterals, DecodedLiteralsTakeEveryPlacement) {
  std::mt19937 rng(4);
  const Bytes small = randomBytes(rng, 300, 2);
  const Bytes large = randomBytes(rng, 70000, 2);
  struct Case {
    const Bytes* literals;
    std::size_t extraCapacity;  // beyond the block's output
    LiteralPlacement placement;
  };
  const Case cases[] = {
      {&small, 0, LiteralPlacement::inLiteralBuffer},
      {&small, kBlockSizeLimit + 64, LiteralPlacement::inOutput},
      {&large, 0, LiteralPlacement::split},
      {&large, kBlockSizeLimit + 64, LiteralPlacement::inOutput},
  };
  for (const Case& c : cases) {
    // Four bytes of history, and one match at the start so that output and literals interleave.
    const Bytes history = {9, 8, 7, 6};
    const std::vector<TestSequence> seqs = {withDistance(2, 20, 3), withDistance(100, 3000, 90)};
    const Bytes block = concat({binaryHuffmanLiterals(*c.literals, false, true), predefinedSequences(seqs)});
    const std::size_t outputSize = c.literals->size() + 3020;
    BlockRunner r(outputSize + c.extraCapacity, history);
    ASSERT_EQ(r.decode(block), outputSize) << c.literals->size() << " literals";
    EXPECT_EQ(r.ctx()->literalPlacement, c.placement);
    Bytes expected = history;
    expected.insert(expected.end(), c.literals->begin(), c.literals->begin() + 2);
    for (int k = 0; k < 20; ++k) expected.push_back(expected[expected.size() - 3]);
    expected.insert(expected.end(), c.literals->begin() + 2, c.literals->begin() + 102);
    for (int k = 0; k < 3000; ++k) expected.push_back(expected[expected.size() - 90]);
    expected.insert(expected.end(), c.literals->begin() + 102, c.literals->end());
    EXPECT_EQ(r.output(), Bytes(expected.begin() + 4, expected.end()));
  }
}

}  // namespace
}  // namespace drux::test
