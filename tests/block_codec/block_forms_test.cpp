// Each form of the compressed block, forced through the compressor's knobs, must appear
// in the stream (as the compressor's statistics tell) and decode back.
#include <random>

#include "pack/block/block_writer.h"
#include "round_trip.h"

namespace drux::pack {
namespace {

using testing::Bytes;
using testing::expectRoundTrip;

// Units of two literals and a six-byte match at one fixed distance, after a 64-byte
// prefix, so that blocks of a multiple of 8 bytes hold only whole units: every block
// after the first has one literal-length, one offset and one match-length code. The
// distance is no multiple of the unit, so the copies do not all repeat one string.
Bytes uniformSequences(std::size_t units) {
  constexpr std::size_t kDistance = 61;
  std::mt19937 rng(21);
  Bytes out(64);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  for (std::size_t u = 0; u < units; ++u) {
    for (int k = 0; k < 2; ++k) {
      // A literal never continues the match before it nor starts one at the distance.
      std::uint8_t b;
      do b = static_cast<std::uint8_t>(rng());
      while (b == out[out.size() - kDistance]);
      out.push_back(b);
    }
    for (int k = 0; k < 6; ++k) out.push_back(out[out.size() - kDistance]);
  }
  return out;
}

TEST(BlockForms, EveryLiteralsKindCanBeForced) {
  struct Case {
    const char* name;
    LiteralsChoice choice;
    LiteralsKind kind;
    Bytes input;
    std::size_t blockSize;
    bool literalsOnly;
  };
  const Case cases[] = {
      {"raw", LiteralsChoice::raw, LiteralsKind::raw, testing::textLike(1, 100000), 128 * 1024, false},
      {"rle", LiteralsChoice::rle, LiteralsKind::rle, Bytes(5000, 'q'), 1000, true},
      {"huffman 1 stream", LiteralsChoice::huffman1Stream, LiteralsKind::huffman1Stream,
       testing::textLike(2, 60000), 1000, false},
      {"huffman 4 streams", LiteralsChoice::huffman4Stream, LiteralsKind::huffman4Stream,
       testing::textLike(3, 200000), 128 * 1024, false},
      {"huffman 4 small streams", LiteralsChoice::huffman4Stream, LiteralsKind::huffman4Stream,
       testing::textLike(9, 30000), 1000, false},
      {"treeless, 4 streams", LiteralsChoice::treeless, LiteralsKind::treeless, testing::skewedBytes(4, 300000, 30),
       50000, false},
      {"treeless, 1 stream", LiteralsChoice::treeless, LiteralsKind::treeless, testing::textLike(5, 20000), 800,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompressOptions options;
    options.literals = c.choice;
    options.blocks = BlockChoice::compressed;
    options.blockSize = c.blockSize;
    if (c.literalsOnly) options.parser = &parseLiteralsOnly;
    CompressStats stats;
    expectRoundTrip(c.input, options, &stats);
    EXPECT_GT(stats.literalsKinds[static_cast<unsigned>(c.kind)], 0u);
  }
}

// Literal tables built with shorter longest codes than the format allows, kept where
// their description and streams are estimated to cost less, decode, and cost about what
// tables of the format's longest codes do (the estimate leaves out that a table is kept
// for the blocks after). Text in small blocks: many rare bytes, short descriptions.
TEST(BlockForms, LiteralTablesWithShorterLongestCodes) {
  const Bytes input = testing::textLike(7, 120000);
  bool changed = false;
  for (const std::size_t blockSize : {std::size_t{600}, std::size_t{4000}, std::size_t{128 * 1024}}) {
    SCOPED_TRACE(blockSize);
    CompressOptions options;
    options.parser = &parseLiteralsOnly;
    options.blockSize = blockSize;
    const Bytes formatLimit = expectRoundTrip(input, options);
    options.shortestLiteralCodeLimit = 8;
    const Bytes shorter = expectRoundTrip(input, options);
    EXPECT_LE(shorter.size(), formatLimit.size() + formatLimit.size() / 200);
    changed = changed || shorter != formatLimit;
  }
  EXPECT_TRUE(changed);
}

TEST(BlockForms, EveryTableModeCanBeForcedForEachField) {
  const Bytes text = testing::longRepeats(6, 200000);
  const Bytes uniform = uniformSequences(20000);
  const Bytes narrow = testing::textLike(7, 200000);
  const TableModeChoice modes[] = {TableModeChoice::predefined, TableModeChoice::rle,
                                   TableModeChoice::fseCompressed, TableModeChoice::repeat};
  for (unsigned field = 0; field < 3; ++field) {
    for (unsigned mode = 0; mode < 4; ++mode) {
      SCOPED_TRACE("field " + std::to_string(field) + " mode " + std::to_string(mode));
      CompressOptions options;
      options.blocks = BlockChoice::compressed;
      options.blockSize = 16384;
      TableModeChoice& knob = field == 0 ? options.literalLengthMode
                              : field == 1 ? options.offsetMode
                                           : options.matchLengthMode;
      knob = modes[mode];
      CompressStats stats;
      // One code per block is what RLE needs; narrow codes let a Repeat table serve.
      const Bytes& input = modes[mode] == TableModeChoice::rle      ? uniform
                           : modes[mode] == TableModeChoice::repeat ? narrow
                                                                    : text;
      expectRoundTrip(input, options, &stats);
      EXPECT_GT(stats.tableModes[field][mode], 0u);
    }
  }
}

TEST(BlockForms, RepeatOffsetCodesOfEveryKindAppear) {
  CompressStats stats;
  expectRoundTrip(testing::longRepeats(7, 400000), {}, &stats);
  expectRoundTrip(testing::systemFile(400000), {}, nullptr);
  for (int code = 0; code < 2; ++code) {
    for (int litAbove0 = 0; litAbove0 < 2; ++litAbove0) {
      EXPECT_GT(stats.repeatCodes[code][litAbove0], 0u) << "offset code " << code << ", literals " << litAbove0;
    }
  }
}

// The counts of repeat codes, with and without literals before them, match the sequences
// one by one, whichever way repeats and new offsets alternate (odd and even sequences
// are counted apart, and offset codes after no literals in slots of their own).
TEST(BlockForms, RepeatCodeCountsMatchTheSequences) {
  std::mt19937 rng(5);
  const auto below = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  for (const std::size_t count : {1, 2, 3, 1000, 1001}) {
    SequenceStore store;
    std::size_t expected[2][2] = {};
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t litLength = below(3) == 0 ? 0 : 1 + below(40);
      const std::uint32_t offsetValue = below(2) == 0 ? 1 + below(3) : 4 + below(100000);
      store.sequences.push_back(Sequence{litLength, 3 + below(60), offsetValue});
      store.literals.insert(store.literals.end(), litLength, static_cast<std::uint8_t>('a' + i % 7));
      if (offsetValue <= 3) ++expected[offsetValue == 1 ? 0 : 1][litLength > 0 ? 1 : 0];
    }
    Bytes body;
    FrameTables tables;
    CompressStats record;
    writeCompressedBlockBody(body, store, tables, CompressOptions{}, record);
    for (int code = 0; code < 2; ++code) {
      for (int literals = 0; literals < 2; ++literals) {
        EXPECT_EQ(record.repeatCodes[code][literals], expected[code][literals])
            << count << " sequences, offset code " << code << ", literals " << literals;
      }
    }
    EXPECT_EQ(record.sequences, count);
  }
}

TEST(BlockForms, LargestLengthCodesAndSplitLiterals) {
  // 70,000 literals of a 128-symbol alphabet (Huffman-coded, yet with no 8-byte match
  // among them) before the first match: literal-length code 35, and a block with more
  // than 65,536 literals at the very end of the output.
  Bytes manyLiterals = testing::randomBytes(8, 70000);
  for (auto& b : manyLiterals) b &= 0x7F;
  manyLiterals.insert(manyLiterals.end(), manyLiterals.begin(), manyLiterals.begin() + 5000);
  // One match of 99,000 bytes: match-length code 52.
  Bytes longMatch = testing::randomBytes(9, 1000);
  for (int k = 0; k < 99; ++k) longMatch.insert(longMatch.end(), longMatch.begin(), longMatch.begin() + 1000);

  for (const LiteralsChoice literals : {LiteralsChoice::automatic, LiteralsChoice::raw}) {
    CompressOptions options;
    options.literals = literals;
    options.parserParams.minMatch = 8;
    CompressStats stats;
    expectRoundTrip(manyLiterals, options, &stats);
    EXPECT_EQ(stats.maxLiteralLengthCode, 35u);
    EXPECT_GT(stats.maxLiteralsInBlock, 65536u);
    const LiteralsKind expected =
        literals == LiteralsChoice::raw ? LiteralsKind::raw : LiteralsKind::huffman4Stream;
    EXPECT_EQ(stats.literalsKinds[static_cast<unsigned>(expected)], stats.compressedBlocks);
  }
  CompressStats stats;
  expectRoundTrip(longMatch, {}, &stats);
  EXPECT_EQ(stats.maxMatchLengthCode, 52u);
}

TEST(BlockForms, OffsetsBeyond16MiBInOneFrame) {
  // 64 KiB of random bytes, 16 MiB of zeros (RLE blocks, cheap to write and read), then
  // 128 KiB of chunks copied from random places of the first part: hundreds of
  // sequences per block whose offsets lie beyond 2^24.
  const Bytes source = testing::randomBytes(10, 64 * 1024);
  Bytes input = source;
  input.resize(input.size() + 16 * 1024 * 1024, 0);
  std::mt19937 rng(11);
  while (input.size() < source.size() + 16 * 1024 * 1024 + 128 * 1024) {
    const std::size_t length = 40 + rng() % 200;
    const std::size_t from = rng() % (source.size() - length);
    input.push_back(static_cast<std::uint8_t>(rng()));
    input.insert(input.end(), source.begin() + static_cast<std::ptrdiff_t>(from),
                 source.begin() + static_cast<std::ptrdiff_t>(from + length));
  }
  CompressStats stats;
  expectRoundTrip(input, {}, &stats);
  EXPECT_GE(stats.maxOffsetCode, 24u);
  EXPECT_GT(stats.sequences, 500u);
  EXPECT_EQ(stats.frames, 1u);
}

TEST(BlockForms, TablesAreNotReusedInTheNextFrame) {
  struct Case {
    const char* name;
    LiteralsChoice literals;
    TableModeChoice tables;
    const char* error;
  };
  const Case cases[] = {
      {"Repeat tables", LiteralsChoice::raw, TableModeChoice::repeat, "Data corruption detected"},
      {"treeless literals", LiteralsChoice::treeless, TableModeChoice::automatic, "Dictionary is corrupted"},
  };
  const Bytes input = testing::textLike(12, 120000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompressOptions options;
    options.frameSize = 40000;
    options.blockSize = 20000;
    options.blocks = BlockChoice::compressed;
    options.literals = c.literals;
    options.literalLengthMode = options.offsetMode = options.matchLengthMode = c.tables;
    // Within frames the reuse is legal.
    expectRoundTrip(input, options);
    // Carried into the next frame's first block, the decoder must refuse it.
    options.keepTablesAcrossFrames = true;
    const Bytes stream = compressSegment(input, options);
    const test::DecodeOutcome outcome = test::decodeStream(stream, input.size());
    EXPECT_EQ(outcome.name(), c.error);
  }
}

}  // namespace
}  // namespace drux::pack
