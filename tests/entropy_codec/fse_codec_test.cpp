/*
 * Checks the FSE encoder by coding seeded symbols and decoding them again, once with a single
 * state and once with the three interleaved states of sequences. Counts are normalized, the
 * normalized counts build the encoding table, and the same counts build the decoding table, so
 * both sides must agree on the table log. The encoder runs from the last symbol to the first
 * because the bit reader starts at the stream's end. Single-state streams are also decoded through
 * a table built here from the rules, so an error shared by encoder and decoder would still show.
 * Each decode must also stop exactly at the stream's start.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codec_test_support.h"
#include "entropy/bit_stream.h"
#include "entropy/fse.h"
#include "entropy/sequence_codes.h"
#include "entropy/sequence_table.h"
#include "pack/entropy/fse_encoder.h"
#include "pack/entropy/table_description.h"

namespace drux::pack {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Decoding table written out plainly from the table rules, independent of both the
// encoder's and the decoder's code.
struct RefCell {
  // The next state is baseline plus the value of the next nbBits bits.
  unsigned symbol, nbBits, baseline;
};

// Places the symbols with count -1 from the top cell down, spreads the others over the cells left,
// then walks the cells in order to give each its bit count and baseline.
std::vector<RefCell> referenceTable(const std::vector<std::int16_t>& norm, unsigned tableLog) {
  const unsigned size = 1u << tableLog;
  std::vector<RefCell> cells(size);
  std::vector<unsigned> counter(norm.size());
  // Highest cell not taken by a -1 count; the spread below must stay at or under it.
  unsigned high = size - 1;
  for (unsigned s = 0; s < norm.size(); ++s) {
    if (norm[s] == -1) {
      cells[high--].symbol = s;
      counter[s] = 1;
    } else {
      counter[s] = static_cast<unsigned>(norm[s]);
    }
  }
  // For 32 cells the step is 16 + 4 + 3 = 23. An odd step shares no factor with a power of two, so
  // the walk visits every cell before it repeats.
  const unsigned step = size / 2 + size / 8 + 3;
  unsigned pos = 0;
  for (unsigned s = 0; s < norm.size(); ++s) {
    for (int i = 0; i < norm[s]; ++i) {
      cells[pos].symbol = s;
      // Steps over the cells at the top that already belong to the -1 counts.
      do pos = (pos + step) % size;
      while (pos > high);
    }
  }
  for (auto& cell : cells) {
    // A symbol's cells are numbered from its count up to twice the count less one. With count 3 at
    // table log 5 the numbers 3, 4, 5 give 4, 3, 3 bits and baselines 16, 0, 8, so the three
    // ranges cover states 0 to 31 exactly once.
    const unsigned c = counter[cell.symbol]++;
    unsigned log = 0;
    while ((2u << log) <= c) ++log;
    cell.nbBits = tableLog - log;
    cell.baseline = (c << cell.nbBits) - size;
  }
  return cells;
}

// Everything a decoder needs except the number of symbols, which the stream does not record.
struct Coded {
  std::vector<std::int16_t> norm;
  unsigned tableLog;
  Bytes stream;
};

// One state: the last symbol sets the state, the others are encoded backward, and the
// state is written last.
Coded encodeOneState(const std::vector<std::uint8_t>& symbols, unsigned maxSV, unsigned maxLog) {
  Coded c;
  const auto counts = test::histogramOf(symbols, maxSV);
  c.tableLog = optimalTableLog(maxLog, symbols.size(), maxSV);
  c.norm.resize(maxSV + 1);
  EXPECT_EQ(normalizeCounts(c.norm.data(), c.tableLog, counts.data(), symbols.size(), maxSV, true), c.tableLog);
  auto ct = std::make_unique<FseCTable>();
  EXPECT_EQ(fseBuildCTable(ct.get(), c.norm.data(), maxSV, c.tableLog), c.tableLog);
  // A state move writes at most tableLog bits, and the tests ask for a log of 12 at most, so two
  // bytes a symbol are enough.
  c.stream.resize(symbols.size() * 2 + 16);
  BitCStream bitC;
  BIT_initCStream(&bitC, c.stream.data(), c.stream.size());
  FseCState state;
  // The last symbol costs no move of its own, and symbols must not be empty for it to exist.
  fseInitState(&state, ct.get(), symbols.back());
  // Starts at the symbol before the last; with a single symbol the loop does not run.
  for (std::size_t i = symbols.size() - 1; i-- > 0;) {
    fseEncodeSymbol(&bitC, &state, symbols[i]);
    BIT_flushBits(&bitC);
  }
  // Written last, the state is what the backward reader meets first.
  fseFlushState(&bitC, &state);
  // A close that reports 0 for lack of room leaves an empty stream, which the caller asserts
  // against.
  c.stream.resize(BIT_closeCStream(&bitC));
  return c;
}

// Decodes with the decoder's own table when useDecoderTable, else with the reference
// table; both must give the symbols back.
std::vector<std::uint8_t> decodeOneState(const Coded& c, std::size_t nbSymbols, bool useDecoderTable, bool* exactEnd) {
  const auto reference = referenceTable(c.norm, c.tableLog);
  auto dt = std::make_unique<FseDTable>();
  std::vector<std::uint8_t> workspace(kFseBuildWorkspaceSize);
  EXPECT_FALSE(isError(FSE_buildDTable_wksp(dt.get(), c.norm.data(), static_cast<unsigned>(c.norm.size() - 1),
                                            c.tableLog, workspace.data(), workspace.size())));
  BitDStream bitD;
  EXPECT_FALSE(isError(BIT_initDStream(&bitD, c.stream.data(), c.stream.size())));
  FseDState state;
  // The starting state is read from the stream in both modes; only the cell lookups and moves
  // differ afterwards.
  FSE_initDState(&state, &bitD, dt.get());
  BIT_reloadDStream(&bitD);
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < nbSymbols; ++i) {
    if (!useDecoderTable) {
      const RefCell cell = reference[state.state];
      out.push_back(static_cast<std::uint8_t>(cell.symbol));
      // The encoder wrote no move for the last symbol, so reading one here would run past the
      // stream's start and spoil the exact end.
      if (i + 1 < nbSymbols) state.state = cell.baseline + BIT_readBits(&bitD, cell.nbBits);
    } else if (i + 1 < nbSymbols) {
      out.push_back(FSE_decodeSymbol(&state, &bitD));
    } else {
      out.push_back(state.table[state.state].symbol);  // no move after the last symbol
    }
    BIT_reloadDStream(&bitD);
  }
  *exactEnd = BIT_endOfDStream(&bitD);
  return out;
}

TEST(FseCodec, OneStateRoundTrips) {
  const std::size_t sizes[] = {1, 2, 3, 17, 200, 4096, 131072};
  std::uint32_t seed = 0;
  for (test::Shape shape : test::kAllShapes) {
    for (std::size_t size : sizes) {
      for (int repeat = 0; repeat < 3; ++repeat) {
        ++seed;
        std::mt19937 rng(seed);
        // From 1 up to the largest value a description admits; 0 would not do for the two-symbol
        // shape.
        const unsigned maxSV = 1 + test::pick(rng, kDescriptionMaxSymbolValue);
        const auto symbols = test::makeSymbols(shape, size, maxSV, seed);
        // The largest log asked for runs from 7 to 12.
        const Coded c = encodeOneState(symbols, maxSV, 7 + test::pick(rng, 6));
        const std::string label =
            std::string(test::shapeName(shape)) + " size " + std::to_string(size) + " seed " + std::to_string(seed);
        ASSERT_FALSE(c.stream.empty()) << label;
        for (bool useDecoderTable : {true, false}) {
          bool exactEnd = false;
          ASSERT_EQ(decodeOneState(c, symbols.size(), useDecoderTable, &exactEnd), symbols) << label;
          EXPECT_TRUE(exactEnd) << label;
        }

        // The estimate tracks the coded size: within a state and a few percent (the spread shifts the effective
        // probabilities slightly).
        const auto counts = test::histogramOf(symbols, maxSV);
        // The estimate counts in 256ths of a bit.
        const double estimate =
            static_cast<double>(fseEstimateCost(c.norm.data(), maxSV, c.tableLog, counts.data(), maxSV)) / 256;
        const double actual = static_cast<double>(c.stream.size() * 8);
        // The 8 leaves room for the marker bit and the rounding up to a whole byte, which weigh
        // most on the tiny sizes.
        EXPECT_NEAR(actual, estimate, 2.0 * c.tableLog + 8 + 0.03 * estimate) << label;
      }
    }
  }
}

// Sequences as the block coder writes them: three tables and three states interleaved
// with each code's extra bits, in the order the sequence decoder reads them: initial
// states LL, OF, ML; per sequence OF, ML, LL extra bits; then, except after the last
// sequence, LL, ML, OF state moves. Decoded with the decoder's sequence tables.
TEST(FseCodec, SequenceStatesRoundTrip) {
  // These values index every array of three below, so the arrays must list their entries in this
  // order.
  enum { LL = 0, OF = 1, ML = 2 };
  const unsigned maxSV[3] = {kMaxLL, kMaxOff, kMaxML};
  const unsigned maxLog[3] = {kLLFSELog, kOffFSELog, kMLFSELog};
  const std::uint32_t* base[3] = {LL_base.data(), OF_base.data(), ML_base.data()};
  const std::uint8_t* bits[3] = {LL_bits.data(), OF_bits.data(), ML_bits.data()};
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    const std::size_t n = 1 + test::pick(rng, 500);
    std::vector<std::uint8_t> codes[3];
    std::vector<std::uint32_t> extra[3];
    unsigned logs[3];
    FseCTable ctables[3];
    auto dtables = std::make_unique<SeqTable[]>(3);
    std::vector<std::uint8_t> workspace(kSeqBuildWorkspaceSize);
    for (int k = 0; k < 3; ++k) {
      codes[k] = test::makeSymbols(seed % 2 ? test::Shape::skewed : test::Shape::uniform, n, maxSV[k], seed * 3 + k);
      for (std::size_t i = 0; i < n; ++i) {
        // The 64-bit one keeps the shift defined for widths of 32 bits; a code with no extra bits
        // gets the mask 0 and so the value 0.
        extra[k].push_back(static_cast<std::uint32_t>(rng() & ((std::uint64_t{1} << bits[k][codes[k][i]]) - 1)));
      }
      const auto counts = test::histogramOf(codes[k], maxSV[k]);
      logs[k] = optimalTableLog(maxLog[k], n, maxSV[k]);
      std::vector<std::int16_t> norm(maxSV[k] + 1);
      ASSERT_EQ(normalizeCounts(norm.data(), logs[k], counts.data(), n, maxSV[k], true), logs[k]);
      ASSERT_EQ(fseBuildCTable(&ctables[k], norm.data(), maxSV[k], logs[k]), logs[k]);
      DRUX_buildFSETable(&dtables[k], norm.data(), maxSV[k], base[k], bits[k], logs[k], workspace.data(),
                         workspace.size());
    }

    Bytes stream(n * 20 + 32);
    BitCStream bitC;
    BIT_initCStream(&bitC, stream.data(), stream.size());
    FseCState states[3];
    // The last sequence's codes live in the starting states, which is why the loop below encodes
    // no move for it.
    for (int k = 0; k < 3; ++k) fseInitState(&states[k], &ctables[k], codes[k][n - 1]);
    for (std::size_t i = n; i-- > 0;) {
      if (i + 1 < n) {
        // Both orders in this loop are the reader's reversed: it reads the extra bits as OF, ML,
        // LL and then moves LL, ML, OF, so the writer puts down the moves first, as OF, ML, LL,
        // and the extra bits after them.
        for (int k : {OF, ML, LL}) fseEncodeSymbol(&bitC, &states[k], codes[k][i]);
        BIT_flushBits(&bitC);
      }
      for (int k : {LL, ML, OF}) {
        BIT_addBits(&bitC, extra[k][i], bits[k][codes[k][i]]);
        BIT_flushBits(&bitC);
      }
    }
    // The reader takes the starting states as LL, OF, ML, so they go out the other way round.
    for (int k : {ML, OF, LL}) fseFlushState(&bitC, &states[k]);
    stream.resize(BIT_closeCStream(&bitC));
    ASSERT_FALSE(stream.empty());

    BitDStream bitD;
    ASSERT_FALSE(isError(BIT_initDStream(&bitD, stream.data(), stream.size())));
    std::size_t state[3];
    for (int k : {LL, OF, ML}) {
      state[k] = BIT_readBits(&bitD, logs[k]);
      BIT_reloadDStream(&bitD);
    }
    for (std::size_t i = 0; i < n; ++i) {
      for (int k : {OF, ML, LL}) {
        const SeqSymbol cell = dtables[k].cells[state[k]];
        const std::uint64_t value = cell.baseValue + BIT_readBits(&bitD, cell.nbAdditionalBits);
        BIT_reloadDStream(&bitD);
        ASSERT_EQ(value, base[k][codes[k][i]] + extra[k][i]) << "seed " << seed << " sequence " << i << " field " << k;
      }
      // No move follows the last sequence, and the stream holds no bits for one.
      if (i + 1 < n) {
        for (int k : {LL, ML, OF}) {
          const SeqSymbol cell = dtables[k].cells[state[k]];
          state[k] = cell.nextState + BIT_readBits(&bitD, cell.nbBits);
          BIT_reloadDStream(&bitD);
        }
      }
    }
    EXPECT_TRUE(BIT_endOfDStream(&bitD)) << "seed " << seed;
  }
}

TEST(FseCodec, BuildRefusesInvalidCounts) {
  auto ct = std::make_unique<FseCTable>();
  // The sum is 31 where table log 5 needs 32.
  const std::int16_t shortSum[] = {16, 15};
  // Only -1 has a meaning below zero. The magnitudes add up to 32, so a check that summed them
  // would not notice.
  const std::int16_t negative[] = {-2, 30};
  const std::int16_t fine[] = {16, 16};
  EXPECT_TRUE(isError(fseBuildCTable(ct.get(), shortSum, 1, 5)));
  EXPECT_TRUE(isError(fseBuildCTable(ct.get(), negative, 1, 5)));
  EXPECT_TRUE(isError(fseBuildCTable(ct.get(), fine, 1, 13)));
  // The array holds two counts, so the symbol limit must be refused before any count is read.
  EXPECT_TRUE(isError(fseBuildCTable(ct.get(), fine, 256, 5)));
  EXPECT_EQ(fseBuildCTable(ct.get(), fine, 1, 5), 5u);
}

}  // namespace
}  // namespace drux::pack
