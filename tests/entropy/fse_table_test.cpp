/*
 * Checks how symbol counts become decoding tables, first for plain FSE tables and then for
 * sequence tables, whose cells also hold a value baseline and extra bits. Counts come from short
 * hand-worked lists or a seeded generator and go through build(); the cells are then compared with
 * a slow reference spread. A tiling check and an encode-and-decode round trip cover the state
 * transitions, which the spread alone does not show. The sequence tests compare run-time builds
 * with the predefined tables.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "entropy/fse.h"
#include "entropy/sequence_table.h"
#include "entropy_test_support.h"

namespace drux {
namespace {

struct BuiltTable {
  DecodeResult result;
  FseDTable table;
};

// Returns a copy of the static table, so a later build does not change what an earlier caller
// holds. The counts must not be empty, because their number minus one is passed as the largest
// symbol value.
BuiltTable build(const std::vector<std::int16_t>& counts, unsigned tableLog) {
  static BuiltTable built;
  alignas(8) static std::uint8_t workspace[kFseBuildWorkspaceSize];
  // Wipe the previous build: a cell the builder skips then reads as symbol 205, which the layout
  // test, with symbols up to 60, never expects.
  std::memset(&built.table, 0xCD, sizeof built.table);
  built.result = FSE_buildDTable_wksp(&built.table, counts.data(), static_cast<unsigned>(counts.size() - 1), tableLog,
                                      workspace, sizeof workspace);
  return built;
}

// The spread one symbol at a time, as the table layout is defined.
std::vector<std::uint8_t> referenceSpread(const std::vector<std::int16_t>& counts, unsigned tableLog) {
  const std::uint32_t size = 1u << tableLog;
  // The step is odd at these sizes, so on a power-of-two table it visits every cell once before
  // returning to 0. For 32 cells it is 16 + 4 + 3 = 23, giving 0, 23, 14, 5, 28 and so on.
  const std::uint32_t step = (size >> 1) + (size >> 3) + 3;
  std::vector<std::uint8_t> symbols(size, 0xFF);
  // The highest cell still open to ordinary symbols. Each -1 symbol takes one cell from the top
  // and lowers it, so this pass must finish before the spread starts.
  std::uint32_t high = size - 1;
  for (std::size_t s = 0; s < counts.size(); ++s) {
    if (counts[s] == -1) symbols[high--] = static_cast<std::uint8_t>(s);
  }
  std::uint32_t position = 0;
  for (std::size_t s = 0; s < counts.size(); ++s) {
    for (int i = 0; i < counts[s]; ++i) {
      symbols[position] = static_cast<std::uint8_t>(s);
      // Cells above high are taken and get stepped over. With one -1 symbol in 32 cells, high is
      // 30, so the walk goes from 8 to 31 and straight on to 22.
      do position = (position + step) & (size - 1);
      while (position > high);
    }
  }
  return symbols;
}

// Random counts filling 2^tableLog, with some -1 when `rare` is set.
std::vector<std::int16_t> randomCounts(std::mt19937& rng, unsigned maxSV, unsigned tableLog, bool rare) {
  std::vector<std::int16_t> counts(maxSV + 1, 0);
  int left = 1 << tableLog;
  for (unsigned s = 0; s <= maxSV && left > 0; ++s) {
    if (rare && test::randomBelow(rng, 4) == 0) {
      counts[s] = -1;
      --left;
    } else if (test::randomBelow(rng, 3) != 0) {
      counts[s] = static_cast<std::int16_t>(1 + test::randomBelow(rng, static_cast<unsigned>(std::min(left, 12))));
      left -= counts[s];
    }
  }
  // The cells still free all go to one symbol, so that the counts fill the table exactly. It must
  // not be a -1 symbol, since adding to the marker would turn it into an ordinary count.
  unsigned target = test::randomBelow(rng, maxSV + 1);
  while (counts[target] < 0) target = (target + 1) % (maxSV + 1);
  counts[target] = static_cast<std::int16_t>(counts[target] + left);
  return counts;
}

// Every symbol's next-state ranges must tile [0, T): that is what lets an encoder reach
// any state, and a decoder never step outside the table.
void expectTransitionsTile(const FseDTable& dt, const std::vector<std::int16_t>& counts) {
  const std::uint32_t size = 1u << dt.tableLog;
  for (std::size_t s = 0; s < counts.size(); ++s) {
    if (counts[s] == 0) continue;
    std::vector<int> covered(size, 0);
    // A cell covers the states newState to newState + 2^nbBits - 1. A symbol with 3 of 32 cells
    // has one 4-bit and two 3-bit reads: 16 + 8 + 8 = 32, each state once.
    for (std::uint32_t u = 0; u < size; ++u) {
      if (dt.cells[u].symbol != s) continue;
      for (std::uint32_t v = 0; v < (1u << dt.cells[u].nbBits); ++v) {
        ASSERT_LT(dt.cells[u].newState + v, size);
        ++covered[dt.cells[u].newState + v];
      }
    }
    for (std::uint32_t v = 0; v < size; ++v) ASSERT_EQ(covered[v], 1) << "symbol " << s << " state " << v;
  }
}

TEST(FseDTable, HalfTableSymbolGetsOneBitCells) {
  const BuiltTable built = build({16, 8, 4, 4}, 5);
  ASSERT_FALSE(isError(built.result));
  EXPECT_EQ(built.table.tableLog, 5u);
  EXPECT_EQ(built.table.fastMode, 0u);  // symbol 0 reaches half the table
  unsigned zeroCells = 0;
  for (unsigned u = 0; u < 32; ++u) {
    if (built.table.cells[u].symbol != 0) continue;
    ++zeroCells;
    // Sixteen cells share 32 next states, two each, which takes one bit.
    EXPECT_EQ(built.table.cells[u].nbBits, 1u);
  }
  EXPECT_EQ(zeroCells, 16u);
}

TEST(FseDTable, RareSymbolTakesTopCellWithFullRead) {
  const BuiltTable built = build({-1, 15, 8, 8}, 5);
  ASSERT_FALSE(isError(built.result));
  // The largest count, 15, is just under half of the 32 cells, so fast mode stays on.
  EXPECT_EQ(built.table.fastMode, 1u);
  EXPECT_EQ(built.table.cells[31].symbol, 0u);
  EXPECT_EQ(built.table.cells[31].nbBits, 5u);
  EXPECT_EQ(built.table.cells[31].newState, 0u);
  for (unsigned u = 0; u < 31; ++u) EXPECT_NE(built.table.cells[u].symbol, 0u) << u;
}

TEST(FseDTable, BothSpreadsMatchTheOneByOneLayout) {
  std::mt19937 rng(3);
  for (unsigned round = 0; round < 200; ++round) {
    const unsigned tableLog = 5 + test::randomBelow(rng, 8);
    const unsigned maxSV = 1 + test::randomBelow(rng, 60);
    const bool rare = round % 2 == 1;  // odd rounds take the path with -1 symbols
    const std::vector<std::int16_t> counts = randomCounts(rng, maxSV, tableLog, rare);
    SCOPED_TRACE(testing::Message() << "round " << round << " log " << tableLog);
    const BuiltTable built = build(counts, tableLog);
    ASSERT_FALSE(isError(built.result)) << resultName(built.result);
    const std::vector<std::uint8_t> expected = referenceSpread(counts, tableLog);
    for (std::uint32_t u = 0; u < (1u << tableLog); ++u) ASSERT_EQ(built.table.cells[u].symbol, expected[u]) << u;
    expectTransitionsTile(built.table, counts);
  }
}

TEST(FseDTable, DecodesWhatItsInverseEncodes) {
  std::mt19937 rng(5);
  for (unsigned round = 0; round < 30; ++round) {
    const unsigned tableLog = 5 + test::randomBelow(rng, 8);
    const std::vector<std::int16_t> counts = randomCounts(rng, 1 + test::randomBelow(rng, 40), tableLog, round % 2 == 1);
    const BuiltTable built = build(counts, tableLog);
    ASSERT_FALSE(isError(built.result));
    std::vector<std::uint8_t> present;
    for (std::size_t s = 0; s < counts.size(); ++s) {
      if (counts[s] != 0) present.push_back(static_cast<std::uint8_t>(s));
    }
    std::vector<std::uint8_t> symbols(test::randomBelow(rng, 300));
    for (auto& s : symbols) s = present[test::randomBelow(rng, static_cast<unsigned>(present.size()))];
    const std::vector<std::uint8_t> stream = test::fseEncodeOneState(built.table.cells, tableLog, symbols);

    BitDStream bitD;
    ASSERT_FALSE(isError(BIT_initDStream(&bitD, stream.data(), stream.size())));
    FseDState state;
    FSE_initDState(&state, &bitD, &built.table);
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      ASSERT_EQ(FSE_decodeSymbol(&state, &bitD), symbols[i]) << i;
      // Each symbol can read up to tableLog bits, at most 12 here, so the bit container is
      // refilled after every one.
      BIT_reloadDStream(&bitD);
    }
    // Matching symbols are not enough: the stream must also be used up to its last bit.
    EXPECT_TRUE(BIT_endOfDStream(&bitD));
  }
}

TEST(FseDTable, RefusesOutOfRangeParameters) {
  // 257 counts make the largest symbol value 256, one more than a byte can hold. The count of 32
  // fills a table of log 5, so nothing else is out of range.
  std::vector<std::int16_t> wide(257, 0);
  wide[0] = 32;
  EXPECT_EQ(errorCodeOf(build(wide, 5).result), static_cast<unsigned>(ErrorCode::maxSymbolValueTooLarge));
  EXPECT_EQ(errorCodeOf(build({4096 * 2}, 13).result), static_cast<unsigned>(ErrorCode::tableLogTooLarge));
  EXPECT_TRUE(isError(build({20, 8, 8}, 5).result));  // counts that overfill the table
}

// A sequence table's cell carries the code's value baseline and extra bits.
void expectSameTable(const SeqTable& a, const SeqTable& b) {
  // Stop if the logs differ, because the loop takes its bound from a alone.
  ASSERT_EQ(a.tableLog, b.tableLog);
  EXPECT_EQ(a.fastMode, b.fastMode);
  for (std::uint32_t u = 0; u < (1u << a.tableLog); ++u) {
    EXPECT_EQ(a.cells[u].nextState, b.cells[u].nextState) << u;
    EXPECT_EQ(a.cells[u].nbBits, b.cells[u].nbBits) << u;
    EXPECT_EQ(a.cells[u].nbAdditionalBits, b.cells[u].nbAdditionalBits) << u;
    EXPECT_EQ(a.cells[u].baseValue, b.cells[u].baseValue) << u;
  }
}

TEST(SeqTable, PredefinedTablesMatchRunTimeBuilds) {
  alignas(8) static std::uint8_t workspace[kSeqBuildWorkspaceSize];
  // One table takes all three builds in turn, so each comparison must run before the next build
  // overwrites it.
  static SeqTable built;
  DRUX_buildFSETable(&built, LL_defaultNorm.data(), kMaxLL, LL_base.data(), LL_bits.data(), LL_defaultNormLog,
                     workspace, sizeof workspace);
  expectSameTable(built, LL_defaultDTable);
  DRUX_buildFSETable(&built, OF_defaultNorm.data(), 28, OF_base.data(), OF_bits.data(), OF_defaultNormLog, workspace,
                     sizeof workspace);
  expectSameTable(built, OF_defaultDTable);
  DRUX_buildFSETable(&built, ML_defaultNorm.data(), kMaxML, ML_base.data(), ML_bits.data(), ML_defaultNormLog,
                     nullptr, 0);  // falls back to its own scratch
  expectSameTable(built, ML_defaultDTable);
}

TEST(SeqTable, CellsFoldInCodeValues) {
  // Literal-length codes 32 to 35 are rarer than one cell: the top four cells, from the
  // top down, each read the full 6 bits.
  for (unsigned i = 0; i < 4; ++i) {
    const SeqSymbol& cell = LL_defaultDTable.cells[63 - i];
    EXPECT_EQ(cell.baseValue, LL_base[32 + i]);
    EXPECT_EQ(cell.nbAdditionalBits, LL_bits[32 + i]);
    EXPECT_EQ(cell.nbBits, 6u);
    EXPECT_EQ(cell.nextState, 0u);
  }
  // Cell 0 always holds symbol 0 (the spread starts there).
  EXPECT_EQ(OF_defaultDTable.cells[0].baseValue, OF_base[0]);
  EXPECT_EQ(ML_defaultDTable.cells[0].baseValue, ML_base[0]);
  EXPECT_EQ(ML_defaultDTable.cells[0].nbBits, 6u);  // count 1
}

TEST(SeqTable, RleTableHasOneCellThatReadsNothing) {
  static SeqTable rle;
  // The single cell reads no bits and leads back to state 0, so every sequence gets code 40: a
  // baseline of 67 plus 4 extra bits, values 67 to 82.
  DRUX_buildSeqRleTable(&rle, 40, ML_base[40], ML_bits[40]);
  EXPECT_EQ(rle.tableLog, 0u);
  EXPECT_EQ(rle.cells[0].nbBits, 0u);
  EXPECT_EQ(rle.cells[0].nextState, 0u);
  EXPECT_EQ(rle.cells[0].baseValue, 67u);
  EXPECT_EQ(rle.cells[0].nbAdditionalBits, 4u);
}

}  // namespace
}  // namespace drux
