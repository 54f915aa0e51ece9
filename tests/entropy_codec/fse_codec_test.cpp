#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codec_test_support.h"
#include "entropy/bit_stream.h"
#include "entropy/fse.h"
#include "pack/entropy/fse_encoder.h"
#include "pack/entropy/table_description.h"

namespace drux::pack {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Decoding table written out plainly from the table rules, independent of both the
// encoder's and the decoder's code.
struct RefCell {
  unsigned symbol, nbBits, baseline;
};

std::vector<RefCell> referenceTable(const std::vector<std::int16_t>& norm, unsigned tableLog) {
  const unsigned size = 1u << tableLog;
  std::vector<RefCell> cells(size);
  std::vector<unsigned> counter(norm.size());
  unsigned high = size - 1;
  for (unsigned s = 0; s < norm.size(); ++s) {
    if (norm[s] == -1) {
      cells[high--].symbol = s;
      counter[s] = 1;
    } else {
      counter[s] = static_cast<unsigned>(norm[s]);
    }
  }
  const unsigned step = size / 2 + size / 8 + 3;
  unsigned pos = 0;
  for (unsigned s = 0; s < norm.size(); ++s) {
    for (int i = 0; i < norm[s]; ++i) {
      cells[pos].symbol = s;
      do pos = (pos + step) % size;
      while (pos > high);
    }
  }
  for (auto& cell : cells) {
    const unsigned c = counter[cell.symbol]++;
    unsigned log = 0;
    while ((2u << log) <= c) ++log;
    cell.nbBits = tableLog - log;
    cell.baseline = (c << cell.nbBits) - size;
  }
  return cells;
}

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
  c.stream.resize(symbols.size() * 2 + 16);
  BitCStream bitC;
  BIT_initCStream(&bitC, c.stream.data(), c.stream.size());
  FseCState state;
  fseInitState(&state, ct.get(), symbols.back());
  for (std::size_t i = symbols.size() - 1; i-- > 0;) {
    fseEncodeSymbol(&bitC, &state, symbols[i]);
    BIT_flushBits(&bitC);
  }
  fseFlushState(&bitC, &state);
  c.stream.resize(BIT_closeCStream(&bitC));
  return c;
}

std::vector<std::uint8_t> decodeOneState(const Coded& c, std::size_t nbSymbols, bool* exactEnd) {
  const auto table = referenceTable(c.norm, c.tableLog);
  BitDStream bitD;
  EXPECT_FALSE(isError(BIT_initDStream(&bitD, c.stream.data(), c.stream.size())));
  std::size_t state = BIT_readBits(&bitD, c.tableLog);
  BIT_reloadDStream(&bitD);
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < nbSymbols; ++i) {
    const RefCell cell = table[state];
    out.push_back(static_cast<std::uint8_t>(cell.symbol));
    if (i + 1 < nbSymbols) {
      state = cell.baseline + BIT_readBits(&bitD, cell.nbBits);
      BIT_reloadDStream(&bitD);
    }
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
        const unsigned maxSV = 1 + test::pick(rng, kDescriptionMaxSymbolValue);
        const auto symbols = test::makeSymbols(shape, size, maxSV, seed);
        const Coded c = encodeOneState(symbols, maxSV, 7 + test::pick(rng, 6));
        const std::string label = std::string(test::shapeName(shape)) + " size " + std::to_string(size) +
                                  " seed " + std::to_string(seed);
        ASSERT_FALSE(c.stream.empty()) << label;
        bool exactEnd = false;
        ASSERT_EQ(decodeOneState(c, symbols.size(), &exactEnd), symbols) << label;
        EXPECT_TRUE(exactEnd) << label;

        // The estimate tracks the coded size: within a state and a few percent (the spread shifts the effective probabilities slightly).
        const auto counts = test::histogramOf(symbols, maxSV);
        const double estimate =
            static_cast<double>(fseEstimateCost(c.norm.data(), maxSV, c.tableLog, counts.data(), maxSV)) / 256;
        const double actual = static_cast<double>(c.stream.size() * 8);
        EXPECT_NEAR(actual, estimate, 2.0 * c.tableLog + 8 + 0.03 * estimate) << label;
      }
    }
  }
}

// Three tables and three states interleaved with extra bits, in the order the sequence
// decoder reads them: initial states LL, OF, ML; per item OF, ML, LL extra bits; then,
// except after the last item, LL, ML, OF state moves.
TEST(FseCodec, ThreeInterleavedStatesRoundTrip) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    const std::size_t n = 1 + test::pick(rng, 500);
    const unsigned maxSV[3] = {35, 31, 52};  // LL, OF, ML
    std::vector<std::uint8_t> codes[3];
    std::vector<std::uint32_t> extra[3];
    std::vector<std::int16_t> norms[3];
    unsigned logs[3];
    FseCTable tables[3];
    for (int k = 0; k < 3; ++k) {
      codes[k] = test::makeSymbols(test::Shape::skewed, n, maxSV[k], seed * 3 + k);
      for (std::size_t i = 0; i < n; ++i) extra[k].push_back(static_cast<std::uint32_t>(rng() & ((1u << codes[k][i] % 17) - 1)));
      const auto counts = test::histogramOf(codes[k], maxSV[k]);
      logs[k] = optimalTableLog(9, n, maxSV[k]);
      norms[k].resize(maxSV[k] + 1);
      ASSERT_EQ(normalizeCounts(norms[k].data(), logs[k], counts.data(), n, maxSV[k], true), logs[k]);
      ASSERT_EQ(fseBuildCTable(&tables[k], norms[k].data(), maxSV[k], logs[k]), logs[k]);
    }
    auto extraBits = [&](int k, std::size_t i) { return codes[k][i] % 17u; };
    enum { LL = 0, OF = 1, ML = 2 };

    Bytes stream(n * 20 + 32);
    BitCStream bitC;
    BIT_initCStream(&bitC, stream.data(), stream.size());
    FseCState states[3];
    for (int k = 0; k < 3; ++k) fseInitState(&states[k], &tables[k], codes[k][n - 1]);
    for (std::size_t i = n; i-- > 0;) {
      if (i + 1 < n) {
        fseEncodeSymbol(&bitC, &states[OF], codes[OF][i]);
        fseEncodeSymbol(&bitC, &states[ML], codes[ML][i]);
        fseEncodeSymbol(&bitC, &states[LL], codes[LL][i]);
        BIT_flushBits(&bitC);
      }
      for (int k : {LL, ML, OF}) {
        BIT_addBits(&bitC, extra[k][i], extraBits(k, i));
        BIT_flushBits(&bitC);
      }
    }
    for (int k : {ML, OF, LL}) fseFlushState(&bitC, &states[k]);
    stream.resize(BIT_closeCStream(&bitC));
    ASSERT_FALSE(stream.empty());

    std::vector<RefCell> ref[3];
    for (int k = 0; k < 3; ++k) ref[k] = referenceTable(norms[k], logs[k]);
    BitDStream bitD;
    ASSERT_FALSE(isError(BIT_initDStream(&bitD, stream.data(), stream.size())));
    std::size_t state[3];
    for (int k : {LL, OF, ML}) {
      state[k] = BIT_readBits(&bitD, logs[k]);
      BIT_reloadDStream(&bitD);
    }
    for (std::size_t i = 0; i < n; ++i) {
      for (int k : {OF, ML, LL}) {
        ASSERT_EQ(ref[k][state[k]].symbol, codes[k][i]) << "seed " << seed << " item " << i << " table " << k;
        ASSERT_EQ(BIT_readBits(&bitD, extraBits(k, i)), extra[k][i]) << "seed " << seed << " item " << i;
        BIT_reloadDStream(&bitD);
      }
      if (i + 1 < n) {
        for (int k : {LL, ML, OF}) {
          state[k] = ref[k][state[k]].baseline + BIT_readBits(&bitD, ref[k][state[k]].nbBits);
          BIT_reloadDStream(&bitD);
        }
      }
    }
    EXPECT_TRUE(BIT_endOfDStream(&bitD)) << "seed " << seed;
  }
}

TEST(FseCodec, BuildRefusesInvalidCounts) {
  auto ct = std::make_unique<FseCTable>();
  const std::int16_t shortSum[] = {16, 15};
  const std::int16_t negative[] = {-2, 30};
  const std::int16_t fine[] = {16, 16};
  EXPECT_TRUE(isError(fseBuildCTable(ct.get(), shortSum, 1, 5)));
  EXPECT_TRUE(isError(fseBuildCTable(ct.get(), negative, 1, 5)));
  EXPECT_TRUE(isError(fseBuildCTable(ct.get(), fine, 1, 13)));
  EXPECT_TRUE(isError(fseBuildCTable(ct.get(), fine, 256, 5)));
  EXPECT_EQ(fseBuildCTable(ct.get(), fine, 1, 5), 5u);
}

}  // namespace
}  // namespace drux::pack
