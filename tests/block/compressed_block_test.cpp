// Whole compressed blocks: the frame-level example, the block size limit, blocks that
// would decode to more than blockSizeMax under every literal placement, and random
// blocks that must fail cleanly and identically under every variant.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "block_runner.h"
#include "segment_stream/segment_stream.h"

namespace drux::test {
namespace {

constexpr unsigned kCorruption = static_cast<unsigned>(ErrorCode::corruptionDetected);
constexpr unsigned kDstTooSmall = static_cast<unsigned>(ErrorCode::dstSizeTooSmall);

TEST(CompressedBlock, SmallestFrameWithACompressedBlock) {
  // Window 1 KiB, no content size, one last compressed block of 5 bytes: raw literals
  // "abc" and a sequences section of the single byte 00.
  const Bytes frame = {0x44, 0x52, 0x55, 0x58, 0x00, 0x00, 0x2D, 0x00, 0x00, 0x18, 0x61, 0x62, 0x63, 0x00};
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[3]);
  ASSERT_EQ(decompressSegment(out.get(), 3, frame.data(), frame.size()), 3u);
  EXPECT_EQ(Bytes(out.get(), out.get() + 3), (Bytes{0x61, 0x62, 0x63}));
}

TEST(CompressedBlock, BlockSizeIsHeldToBlockSizeMax) {
  // 1021 raw literals behind a 2-byte header and a count of 0 make a block of 1024 bytes.
  const Bytes fits = concat({rawLiterals(Bytes(1021, 'a')), Bytes{0}});
  ASSERT_EQ(fits.size(), 1024u);
  BlockRunner ok(2048, {}, 1024);
  EXPECT_EQ(ok.decode(fits), 1021u);

  const Bytes tooLong = concat({rawLiterals(Bytes(1022, 'a')), Bytes{0}});
  BlockRunner refused(2048, {}, 1024);
  EXPECT_EQ(errorCodeOf(refused.decode(tooLong)), static_cast<unsigned>(ErrorCode::srcSizeWrong));
}

TEST(CompressedBlock, SequencesNeedADestinationWithRoom) {
  const Bytes block = concat({rawLiterals({}), predefinedSequences({withDistance(0, 3, 1)})});
  auto dctx = frameContext(nullptr);
  EXPECT_EQ(errorCodeOf(DRUX_decompressBlock_internal(dctx.get(), nullptr, 100, block.data(), block.size())),
            kDstTooSmall);
  std::uint8_t byte = 0;
  auto dctx2 = frameContext(&byte);
  EXPECT_EQ(errorCodeOf(DRUX_decompressBlock_internal(dctx2.get(), &byte, 0, block.data(), block.size())),
            kDstTooSmall);
  // Without sequences and literals, no destination is needed.
  const Bytes empty = concat({rawLiterals({}), Bytes{0}});
  EXPECT_EQ(DRUX_decompressBlock_internal(dctx.get(), nullptr, 0, empty.data(), empty.size()), 0u);
}

// Sequences copying `matchLength` bytes at offset 1 from a one-byte history, in pieces of
// at most pieceMax. The block's literals come after all of them.
std::vector<TestSequence> runOfMatches(std::size_t matchLength, std::size_t pieceMax) {
  std::vector<TestSequence> seqs;
  while (matchLength > 0) {
    std::size_t piece = std::min(matchLength, pieceMax);
    if (matchLength - piece < 3 && matchLength - piece > 0) piece = matchLength - 3;  // no match under 3
    seqs.push_back(withDistance(0, static_cast<std::uint32_t>(piece), 1));
    matchLength -= piece;
  }
  return seqs;
}

// Blocks whose sequences decode to more than blockSizeMax, under each placement of the
// literals: refused with corruptionDetected when the output still fits, and never written
// over the caller's buffer end (the runner's buffer ends at the capacity) or over literals
// not yet read.
TEST(CompressedBlock, OutputBeyondBlockSizeMaxIsRefusedInEveryPlacement) {
  struct Case {
    const char* what;
    std::uint32_t blockSizeMax;
    Bytes literals;  // the literals section
    std::size_t literalCount;
    std::size_t capacity;
    std::size_t matchLength;
    LiteralPlacement placement;
    unsigned error;         // 0: decodes
    std::size_t guardFrom;  // output offsets [guardFrom, guardTo) must still hold 'L'
    std::size_t guardTo;
  };
  constexpr std::uint32_t small = 1024;
  constexpr std::size_t big = kBlockSizeLimit;
  constexpr std::size_t splitStart = big - 32 - (70000 - 65536);  // first split literal
  const Bytes raw40 = rawLiterals(Bytes(40, 'L'));
  const Bytes rle40 = rleLiterals('L', 40);
  const Bytes rle70000 = rleLiterals('L', 70000);
  const auto inBlock = LiteralPlacement::inBlock;
  const auto inBuffer = LiteralPlacement::inLiteralBuffer;
  const auto inOutput = LiteralPlacement::inOutput;
  const auto split = LiteralPlacement::split;
  const Case cases[] = {
      {"in block, at blockSizeMax", small, raw40, 40, 4096, small - 40, inBlock, 0, 0, 0},
      {"in block, one past", small, raw40, 40, 4096, small - 39, inBlock, kCorruption, 0, 0},
      {"in block, past the capacity", small, raw40, 40, 1100, 1100 - 39, inBlock, kDstTooSmall, 0, 0},
      {"literalBuffer, one past", small, rle40, 40, 1100, small - 39, inBuffer, kCorruption, 0, 0},
      {"literalBuffer, past the capacity", small, rle40, 40, 1100, 1100 - 39, inBuffer, kDstTooSmall, 0, 0},
      // The literals lie 32 bytes past blockSizeMax, where the output must stop.
      {"in output, one past", small, rle40, 40, small + 40 + 65, small - 39, inOutput, kCorruption, small + 32,
       small + 72},
      {"in output, up to the literals", small, rle40, 40, small + 40 + 65, small + 32 - 40, inOutput, kCorruption,
       small + 32, small + 72},
      {"in output, into the literals", small, rle40, 40, small + 40 + 65, small + 33 - 40, inOutput, kDstTooSmall,
       small + 32, small + 72},
      {"split, at blockSizeMax", big, rle70000, 70000, big + 100, big - 70000, split, 0, 0, 0},
      {"split, one past", big, rle70000, 70000, big + 100, big - 70000 + 1, split, kCorruption, 0, 0},
      {"split, up to the unread literals", big, rle70000, 70000, big + 100, splitStart, split, kDstTooSmall,
       splitStart, big - 32},
      {"split, into the unread literals", big, rle70000, 70000, big + 100, splitStart + 1, split, kDstTooSmall,
       splitStart, big - 32},
  };
  for (SequenceVariant variant : {SequenceVariant::plain, SequenceVariant::split, SequenceVariant::prefetch}) {
    ForcedVariant forced(variant, false);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << variantName(variant));
      // Short pieces make the sequences section long enough for raw literals to stay in place.
      const std::size_t pieceMax = c.placement == inBlock ? 30 : 100000;
      const Bytes block = concat({c.literals, predefinedSequences(runOfMatches(c.matchLength, pieceMax))});
      ASSERT_LE(block.size(), c.blockSizeMax);
      BlockRunner r(c.capacity, {'h'}, c.blockSizeMax);
      const DecodeResult result = r.decode(block);
      EXPECT_EQ(r.ctx()->literalPlacement, c.placement);
      if (c.error == 0) {
        ASSERT_EQ(result, c.matchLength + c.literalCount) << resultName(result);
        Bytes expected(c.matchLength, 'h');
        expected.insert(expected.end(), c.literalCount, 'L');
        EXPECT_EQ(r.output(), expected);
      } else {
        EXPECT_EQ(errorCodeOf(result), c.error) << resultName(result);
      }
      for (std::size_t i = c.guardFrom; i < c.guardTo; ++i) ASSERT_EQ(*r.at(i), 'L') << "literal at " << i;
    }
  }
}

// A block with a plausible literals section and sequences section, then noise.
Bytes noiseBlock(std::mt19937& rng) {
  Bytes block;
  switch (below(rng, 4)) {
    case 0:
      block = rawLiterals(randomBytes(rng, below(rng, 100)));
      break;
    case 1:
      block = rleLiterals(static_cast<std::uint8_t>(rng()), below(rng, 3000));
      break;
    case 2:
      block = concat({huffmanLiteralsHeader(below(rng, 2) == 1, below(rng, 4), below(rng, 1000), below(rng, 40)),
                      randomBytes(rng, below(rng, 40))});
      break;
    default:
      block = randomBytes(rng, below(rng, 8));
      break;
  }
  const Bytes count = sequenceCount(below(rng, 40));
  block.insert(block.end(), count.begin(), count.end());
  // Modes of every kind; RLE bytes and table descriptions come from the noise.
  block.push_back(static_cast<std::uint8_t>(below(rng, 8) == 0 ? rng() : rng() & 0xFC));
  const Bytes noise = randomBytes(rng, below(rng, 120));
  block.insert(block.end(), noise.begin(), noise.end());
  return block;
}

// A valid block over a history of at least 300 bytes, with a few bytes damaged or not.
Bytes damagedBlock(std::mt19937& rng) {
  const Bytes literals = randomBytes(rng, below(rng, 200));
  std::vector<TestSequence> seqs(below(rng, 30));
  std::size_t lit = 0;
  for (TestSequence& seq : seqs) {
    const std::size_t ll = std::min<std::size_t>(below(rng, 20), literals.size() - lit);
    lit += ll;
    seq = withDistance(static_cast<std::uint32_t>(ll), 3 + below(rng, 60), 1 + below(rng, 300));
  }
  Bytes block = concat({below(rng, 2) ? rawLiterals(literals) : rleLiterals('r', literals.size()),
                        predefinedSequences(seqs)});
  const unsigned damage = below(rng, 4);
  for (unsigned i = 0; i < damage; ++i) block[below(rng, block.size())] ^= static_cast<std::uint8_t>(1 + below(rng, 255));
  return block;
}

Bytes randomBlock(std::mt19937& rng) {
  Bytes block = below(rng, 2) ? noiseBlock(rng) : damagedBlock(rng);
  if (below(rng, 8) == 0) block.resize(below(rng, block.size() + 1));
  return block;
}

TEST(CompressedBlock, RandomBlocksFailCleanlyAndAlikeInEveryVariant) {
  std::mt19937 rng(99);
  const Bytes history = randomBytes(rng, 300);
  int decoded = 0;
  for (int round = 0; round < 3000; ++round) {
    const Bytes block = randomBlock(rng);
    const std::size_t capacity = below(rng, 2) ? below(rng, 400) : kBlockSizeLimit + 4000;
    const std::size_t historySkip = below(rng, 2) * 100;
    DecodeResult first = 0;
    Bytes firstOutput;
    int run = 0;
    for (SequenceVariant variant : {SequenceVariant::plain, SequenceVariant::split, SequenceVariant::prefetch}) {
      for (bool bmi2 : {false, true}) {
        ForcedVariant forced(variant, bmi2);
        BlockRunner r(capacity, history, kBlockSizeLimit, historySkip);
        forced.apply(r.ctx());
        const DecodeResult result = r.decode(block);
        if (run++ == 0) {
          first = result;
          firstOutput = r.output();
          continue;
        }
        ASSERT_EQ(result, first) << "round " << round << " " << variantName(variant) << (bmi2 ? " bmi2" : "");
        ASSERT_EQ(r.output(), firstOutput) << "round " << round;
      }
    }
    decoded += isError(first) ? 0 : 1;
  }
  EXPECT_GT(decoded, 0);  // some random blocks are valid, so the comparison covers output too
}

}  // namespace
}  // namespace drux::test

namespace drux::test {
namespace {

TEST(CompressedBlock, FarOffsetsInALongHistory) {
  // Beyond 16 MiB of history, with more than 8 sequences and the predefined offset table
  // (whose far codes hold 6 of 32 cells), the prefetching variant is chosen. Far offsets
  // with long lengths also make a sequence read more than 31 extra bits.
  const std::size_t historySize = (std::size_t{1} << 24) + 1000;
  Bytes history(historySize);
  for (std::size_t i = 0; i < historySize; ++i) history[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  std::mt19937 rng(5);
  const Bytes literals = randomBytes(rng, 3000);
  std::vector<TestSequence> seqs;
  Bytes out = history;
  std::size_t lit = 0;
  for (int i = 0; i < 20; ++i) {
    const std::uint32_t ll = 20 + below(rng, 100);
    const std::uint32_t ml = 3 + below(rng, 5000);
    const std::uint32_t distance = static_cast<std::uint32_t>(historySize - below(rng, 1u << 23));
    seqs.push_back(withDistance(ll, ml, distance));
    out.insert(out.end(), literals.begin() + static_cast<std::ptrdiff_t>(lit),
               literals.begin() + static_cast<std::ptrdiff_t>(lit + ll));
    lit += ll;
    for (std::uint32_t k = 0; k < ml; ++k) out.push_back(out[out.size() - distance]);
  }
  out.insert(out.end(), literals.begin() + static_cast<std::ptrdiff_t>(lit), literals.end());
  const std::size_t outputSize = out.size() - historySize;
  // The plain loop takes the same sequences in batches far from the stream's start,
  // and reads the long ones apart inside a batch.
  const Bytes block = concat({rawLiterals(literals), predefinedSequences(seqs)});
  for (SequenceVariant variant : {SequenceVariant::automatic, SequenceVariant::plain}) {
    for (bool bmi2 : {false, true}) {
      ForcedVariant forced(variant, bmi2);
      BlockRunner r(outputSize, history);
      forced.apply(r.ctx());
      ASSERT_EQ(r.decode(block), outputSize) << variantName(variant) << (bmi2 ? " bmi2" : "");
      EXPECT_TRUE(r.output() == Bytes(out.begin() + static_cast<std::ptrdiff_t>(historySize), out.end()))
          << variantName(variant) << (bmi2 ? " bmi2" : "");
    }
  }
}

}  // namespace
}  // namespace drux::test
