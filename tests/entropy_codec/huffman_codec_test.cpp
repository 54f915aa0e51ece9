/*
 * Checks the Huffman encoder against plain decoders and reference builders written here. A packed
 * block is read back in two steps: the tree description yields the weights, and the weights alone
 * yield the decoding cells for one or four streams. Code tables are compared with an unlimited
 * Huffman tree, a search over all length assignments and a simple package-merge, the last of them
 * code by code. The remaining tests cover the compressed weights at their edges, the coder for
 * covered literals against the checked one, and refusals of short destinations or unusable input.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <queue>
#include <random>
#include <vector>

#include "codec_test_support.h"
#include "entropy/bit_stream.h"
#include "entropy/fse.h"
#include "pack/block/processor_variant.h"
#include "pack/entropy/fse_encoder.h"
#include "pack/entropy/histogram.h"
#include "pack/entropy/huffman_encoder.h"

namespace drux::pack {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ok stays false until the whole description has been read, and weights may then hold a part of
// it, so it must be looked at first.
struct Weights {
  bool ok = false;
  std::vector<std::uint8_t> weights;  // every symbol's, the implied last one included
  std::size_t size = 0;               // bytes of the description
};

// Two states over one FSE table take turns until a move reads past the stream's start;
// the other state's symbol is then the last one.
bool readFseWeights(const std::uint8_t* src, std::size_t size, std::vector<std::uint8_t>* out) {
  std::int16_t norm[256];
  // Tells the reader that norm has room for symbols 0 to 255; it comes back as the highest symbol
  // found.
  unsigned maxSV = 255, tableLog = 0;
  const DecodeResult descriptionSize = FSE_readNCount(norm, &maxSV, &tableLog, src, size);
  // Weight tables are limited to a table log of 6.
  if (isError(descriptionSize) || tableLog > 6) return false;
  auto dt = std::make_unique<FseDTable>();
  std::vector<std::uint8_t> workspace(kFseBuildWorkspaceSize);
  if (isError(FSE_buildDTable_wksp(dt.get(), norm, maxSV, tableLog, workspace.data(), workspace.size()))) return false;
  BitDStream bitD;
  if (isError(BIT_initDStream(&bitD, src + descriptionSize, size - descriptionSize))) return false;
  FseDState states[2];
  // State 0 is read first and gives the weights at even positions, state 1 those at odd ones.
  FSE_initDState(&states[0], &bitD, dt.get());
  FSE_initDState(&states[1], &bitD, dt.get());
  for (unsigned turn = 0; out->size() < 255; turn ^= 1) {
    // The symbol belongs to the state before its move, so it counts even when the move runs out of
    // bits. Two weights are therefore the least a stream can give: one from this line and one from
    // the other state.
    out->push_back(FSE_decodeSymbol(&states[turn], &bitD));
    if (BIT_reloadDStream(&bitD) == BitStatus::overflow) {
      out->push_back(states[turn ^ 1].table[states[turn ^ 1].state].symbol);
      return true;
    }
  }
  // No end was found within 255 weights, so the stream is not a valid description.
  return false;
}

// Tree description read back plainly: stated weights, then the implied last one.
Weights readDescription(const Bytes& bytes) {
  Weights w;
  if (bytes.empty()) return w;
  const unsigned header = bytes[0];
  if (header >= 128) {
    // Header 0x84 is 132, so 5 weights follow in (5 + 1) / 2 = 3 bytes.
    const unsigned n = header - 127;
    if (bytes.size() < 1 + (n + 1) / 2) return w;
    // Even positions take the high nibble; the mask removes it for the odd ones.
    for (unsigned i = 0; i < n; ++i) w.weights.push_back((i % 2 == 0 ? bytes[1 + i / 2] >> 4 : bytes[1 + i / 2]) & 15);
    w.size = 1 + (n + 1) / 2;
  } else {
    if (bytes.size() < 1 + header || !readFseWeights(bytes.data() + 1, header, &w.weights)) return w;
    w.size = 1 + header;
  }
  std::uint32_t total = 0;
  for (auto weight : w.weights) total += weight ? 1u << (weight - 1) : 0;
  // With all stated weights 0 there is no tree for the last weight to complete.
  if (total == 0) return w;
  // Finds the first power of two strictly above the total, so something is left for the last
  // symbol. Weights 4 3 2 0 1 give 8 + 4 + 2 + 1 = 15, hence table log 4, a rest of 1 and a last
  // weight of 1. A total of exactly 16 would give log 5, rest 16 and weight 5.
  unsigned tableLog = 0;
  while ((1u << tableLog) <= total) ++tableLog;
  const std::uint32_t rest = (1u << tableLog) - total;
  // One weight can only fill a power of two of cells, so any other rest means a broken
  // description.
  if ((rest & (rest - 1)) != 0) return w;
  unsigned last = 1;
  while ((1u << (last - 1)) < rest) ++last;
  w.weights.push_back(static_cast<std::uint8_t>(last));
  w.ok = true;
  return w;
}

// Canonical decoding from weights: symbols by increasing weight then symbol, each on
// 2^(weight - 1) cells; peek tableLog bits, emit the cell's symbol, consume its length.
bool decodeStream(const std::vector<std::uint8_t>& weights, const std::uint8_t* src, std::size_t size,
                  std::size_t nbSymbols, Bytes* out) {
  std::uint32_t total = 0;
  for (auto w : weights) total += w ? 1u << (w - 1) : 0;
  // Unlike in readDescription the implied weight is already included, so the total is itself the
  // power of two and the comparison is strict.
  unsigned tableLog = 0;
  while ((1u << tableLog) < total) ++tableLog;
  std::vector<std::uint8_t> cells;
  for (unsigned w = 1; w <= tableLog; ++w) {
    for (unsigned s = 0; s < weights.size(); ++s) {
      // Weights 4 3 2 0 1 1 put symbol 4 on cell 0, symbol 5 on 1, symbol 2 on 2 and 3, symbol 1
      // on 4 to 7 and symbol 0 on 8 to 15. A symbol of weight 0 gets no cell and so can never be
      // decoded.
      if (weights[s] == w) cells.insert(cells.end(), std::size_t{1} << (w - 1), static_cast<std::uint8_t>(s));
    }
  }
  BitDStream bitD;
  if (isError(BIT_initDStream(&bitD, src, size))) return false;
  for (std::size_t i = 0; i < nbSymbols; ++i) {
    const std::uint8_t symbol = cells[BIT_lookBits(&bitD, tableLog)];
    out->push_back(symbol);
    // The code length is the table log plus one less the weight: at log 4, weight 4 takes 1 bit
    // and weight 1 takes 4.
    BIT_skipBits(&bitD, tableLog + 1 - weights[symbol]);
    if (BIT_reloadDStream(&bitD) == BitStatus::overflow) return false;
  }
  // Bits left over are an error as well, so a wrong symbol count does not pass.
  return BIT_endOfDStream(&bitD);
}

bool decodeStreams(const std::vector<std::uint8_t>& weights, const Bytes& streams, std::size_t n, bool four,
                   Bytes* out) {
  if (!four) return decodeStream(weights, streams.data(), streams.size(), n, out);
  // Six bytes of jump table and at least one byte, the marker's, for each of the four streams.
  if (streams.size() < 10) return false;
  std::size_t sizes[4], begin = 6;
  // Sizes of the first three streams, two bytes each with the low one first; the fourth is
  // whatever remains.
  for (int k = 0; k < 3; ++k) sizes[k] = streams[2 * k] | streams[2 * k + 1] << 8;
  // Must come before the subtraction below, which would wrap around if the stated sizes exceeded
  // the input.
  if (sizes[0] + sizes[1] + sizes[2] + 6 > streams.size()) return false;
  sizes[3] = streams.size() - 6 - sizes[0] - sizes[1] - sizes[2];
  const std::size_t share = (n + 3) / 4;
  for (int k = 0; k < 4; ++k) {
    // Six symbols split 2, 2, 2, 0. Five would make the last share 5 - 6 and wrap, so callers must
    // not ask for four streams below the encoder's minimum.
    if (!decodeStream(weights, streams.data() + begin, sizes[k], k < 3 ? share : n - 3 * share, out)) return false;
    begin += sizes[k];
  }
  return true;
}

// Cost and depth of an unlimited Huffman code, the measure for the length-limited ones.
struct Optimal {
  std::uint64_t bits;
  unsigned depth;  // longest code of that optimal code
};

// Merges the two lightest trees until one is left. Each merge puts its symbols one bit deeper, so
// the merged weights add up to the coded size: counts 8, 4, 2, 1, 1 give 2 + 4 + 8 + 16 = 30 bits.
Optimal optimalHuffman(const std::vector<unsigned>& counts) {
  using Node = std::pair<std::uint64_t, unsigned>;  // weight, depth below
  // Pairs compare by weight, then by depth, so among equal weights the shallower tree is merged
  // first. That keeps the final depth as small as an optimal code allows, which the tests rely on.
  std::priority_queue<Node, std::vector<Node>, std::greater<>> queue;
  for (auto c : counts) {
    if (c) queue.push({c, 0});
  }
  Optimal optimal{0, 0};
  while (queue.size() > 1) {
    const Node a = queue.top();
    queue.pop();
    const Node b = queue.top();
    queue.pop();
    optimal.bits += a.first + b.first;
    queue.push({a.first + b.first, std::max(a.second, b.second) + 1});
  }
  // The queue must not be empty here, so at least one count has to be nonzero.
  optimal.depth = queue.top().second;
  return optimal;
}

// Cheapest complete code with lengths 1..limit, by trying every assignment.
std::uint64_t bruteForceLimited(const std::vector<unsigned>& counts, unsigned limit) {
  // Treated as the digits of a counter that runs through limit^n assignments, which is why it
  // suits only tiny alphabets: 7 symbols at limit 4 make 16384.
  std::vector<unsigned> lengths(counts.size(), 1);
  std::uint64_t best = UINT64_MAX;
  while (true) {
    std::uint64_t kraft = 0, bits = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      kraft += std::uint64_t{1} << (limit - lengths[i]);
      bits += std::uint64_t{counts[i]} * lengths[i];
    }
    // Equality means the code is complete, with no cell unused: at limit 2 the lengths 1, 2, 2
    // give 2 + 1 + 1 = 4.
    if (kraft == (std::uint64_t{1} << limit)) best = std::min(best, bits);
    std::size_t i = 0;
    while (i < lengths.size() && lengths[i] == limit) lengths[i++] = 1;
    // All digits have wrapped back to 1, so every assignment has been tried.
    if (i == lengths.size()) return best;
    ++lengths[i];
  }
}

TEST(HuffmanCodec, CanonicalCodesAndDirectDescription) {
  const unsigned counts[6] = {8, 4, 2, 0, 1, 1};
  HufCTable ct;
  ASSERT_EQ(hufBuildCTable(&ct, counts, 5, kHufMaxCodeLength), 4u);
  const unsigned bits[6] = {1, 2, 3, 0, 4, 4};
  // The longest codes take the lowest cells, and a code is its first cell without the trailing
  // free bits: symbol 2 starts at cell 2, so 2 >> 1 = 001, and symbol 1 at cell 4, so 4 >> 2 = 01.
  const unsigned codes[6] = {0b1, 0b01, 0b001, 0, 0b0000, 0b0001};
  for (unsigned s = 0; s < 6; ++s) {
    EXPECT_EQ(ct.elts[s].nbBits, bits[s]) << s;
    if (bits[s]) {
      EXPECT_EQ(ct.elts[s].code, codes[s]) << s;
    }
  }
  Bytes description(kHufMaxDescriptionSize);
  description.resize(hufWriteCTable(description.data(), description.size(), &ct));
  EXPECT_EQ(description, (Bytes{0x84, 0x43, 0x20, 0x10}));  // weights 4 3 2 0 1, then 1 implied
}

// Lengths stay within the limit, the code stays complete, and the cost matches an
// optimal code when the limit does not bind.
TEST(HuffmanCodec, LengthLimitedCodesStayCompleteAndNearOptimal) {
  std::vector<std::vector<unsigned>> cases;
  // Fibonacci counts make the Huffman tree a chain, 29 deep for 30 symbols, so lengths grow as
  // fast as they can.
  std::vector<unsigned> fibonacci(30);
  fibonacci[0] = fibonacci[1] = 1;
  for (std::size_t i = 2; i < fibonacci.size(); ++i) fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
  cases.push_back(fibonacci);
  std::vector<unsigned> steep(256);
  // Twenty doubling counts above 236 counts of 1: a steep top over a wide flat floor.
  for (unsigned s = 0; s < 256; ++s) steep[s] = 1u + (s < 20 ? 1u << s : 0u);
  cases.push_back(steep);
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    const auto symbols = test::makeSymbols(test::kAllShapes[seed % 5], 1 + seed * 977, 255, seed);
    cases.push_back(test::histogramOf(symbols, 255));
  }
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const auto& counts = cases[c];
    unsigned present = 0;
    for (auto n : counts) present += n != 0;
    HufCTable ct;
    const DecodeResult log =
        hufBuildCTable(&ct, counts.data(), static_cast<unsigned>(counts.size() - 1), kHufMaxCodeLength);
    // A single distinct symbol, as the oneSymbol shape gives, must be refused, and then the table
    // is not looked at.
    if (present < 2) {
      EXPECT_TRUE(isError(log)) << "case " << c;
      continue;
    }
    ASSERT_FALSE(isError(log)) << "case " << c;
    ASSERT_LE(log, kHufMaxCodeLength);
    std::uint64_t kraft = 0, bits = 0;
    for (unsigned s = 0; s < counts.size(); ++s) {
      // A symbol has a code exactly when it occurs.
      EXPECT_EQ(ct.elts[s].nbBits != 0, counts[s] != 0) << "case " << c << " symbol " << s;
      if (ct.elts[s].nbBits) kraft += std::uint64_t{1} << (log - ct.elts[s].nbBits);
      bits += std::uint64_t{counts[s]} * ct.elts[s].nbBits;
    }
    EXPECT_EQ(kraft, std::uint64_t{1} << log) << "case " << c;
    EXPECT_EQ(hufEstimateBits(&ct, counts.data(), static_cast<unsigned>(counts.size() - 1)), bits);
    const Optimal optimal = optimalHuffman(counts);
    // The depth is the smallest an optimal code can have. Where it exceeds the limit no optimal
    // code fits, so the limited one must cost strictly more.
    if (optimal.depth <= kHufMaxCodeLength) {
      EXPECT_EQ(bits, optimal.bits) << "case " << c;
    } else {
      EXPECT_GT(bits, optimal.bits) << "case " << c;
    }
  }
}

// When the limit binds, the code is still the cheapest one within it.
TEST(HuffmanCodec, LimitedCodesAreOptimalWithinTheLimit) {
  for (std::uint32_t seed = 1; seed <= 150; ++seed) {
    std::mt19937 rng(seed);
    const unsigned n = 2 + test::pick(rng, 6);
    std::vector<unsigned> counts(n);
    // About half the counts lie between 1 and 4 and tie often; the rest reach up to 3000 and pull
    // the lengths apart.
    for (auto& c : counts) c = 1 + (test::pick(rng, 2) ? test::pick(rng, 4) : test::pick(rng, 3000));
    unsigned limit = 1;
    while ((1u << limit) < n) ++limit;
    // One above the shortest limit at times: 5 symbols need 3 bits, so the limit is 3 or 4.
    limit += test::pick(rng, 2);
    HufCTable ct;
    ASSERT_FALSE(isError(hufBuildCTable(&ct, counts.data(), n - 1, limit))) << "seed " << seed;
    EXPECT_EQ(hufEstimateBits(&ct, counts.data(), n - 1), bruteForceLimited(counts, limit)) << "seed " << seed;
  }
}

// The plain form of the length-limited code: leaves sorted by count with a comparison
// sort (equal counts in symbol order), every list of the package-merge kept whole with a
// flag per item, leaves counted item by item, codes handed out one length at a time.
// Which of two equally cheap codes the builder picks decides the packed bytes, so the
// table must match this one exactly, not only in cost.
HufCTable referenceTable(const std::vector<unsigned>& counts, unsigned limit) {
  struct Leaf {
    std::uint64_t count;
    unsigned symbol;
  };
  std::vector<Leaf> leaves;
  for (unsigned s = 0; s < counts.size(); ++s)
    if (counts[s] != 0) leaves.push_back({counts[s], s});
  std::stable_sort(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) { return a.count < b.count; });
  const std::size_t n = leaves.size();
  // One row per list, true where the item is a leaf and false where it is a package of two items
  // from the list before.
  std::vector<std::vector<bool>> isLeaf(limit);
  std::vector<std::uint64_t> previous;
  for (const Leaf& leaf : leaves) {
    previous.push_back(leaf.count);
    isLeaf[0].push_back(true);
  }
  for (unsigned list = 1; list < limit; ++list) {
    std::vector<std::uint64_t> current;
    std::size_t leaf = 0, package = 0;
    // An odd item at the end of the previous list has no partner and is dropped.
    const std::size_t packages = previous.size() / 2;
    while (leaf < n || package < packages) {
      const std::uint64_t packageWeight =
          package < packages ? previous[2 * package] + previous[2 * package + 1] : UINT64_MAX;
      // On equal weights the leaf goes before the package. This choice settles which of several
      // equally cheap codes comes out, so it must match the builder's.
      const bool takeLeaf = leaf < n && leaves[leaf].count <= packageWeight;
      isLeaf[list].push_back(takeLeaf);
      current.push_back(takeLeaf ? leaves[leaf++].count : (++package, packageWeight));
    }
    previous = current;
  }
  std::vector<unsigned> lengths(n);
  // A complete code over n symbols takes the first 2n - 2 items of the last list. With n = 0 this
  // would wrap, so some count must be nonzero.
  std::size_t selected = 2 * n - 2;
  // Each selected leaf adds one bit to its symbol, and each selected package selects two items in
  // the list before. Counts 1, 1, 2, 4 at limit 3 select 6 items with 4 leaves, then 4 with 3,
  // then 2 with 2, which gives lengths 3, 3, 2, 1.
  for (unsigned list = limit; list-- > 0;) {
    std::size_t selectedLeaves = 0;
    for (std::size_t i = 0; i < selected; ++i) selectedLeaves += isLeaf[list][i];
    // Leaves enter a list in sorted order, so the selected ones are the rarest symbols, at the
    // front.
    for (std::size_t i = 0; i < selectedLeaves; ++i) ++lengths[i];
    selected = 2 * (selected - selectedLeaves);
  }
  // Zeroed because absent symbols are not written below and must keep length 0.
  HufCTable ct{};
  for (std::size_t i = 0; i < n; ++i) {
    ct.elts[leaves[i].symbol].nbBits = static_cast<std::uint8_t>(lengths[i]);
    ct.tableLog = std::max(ct.tableLog, lengths[i]);
    ct.maxSV = std::max(ct.maxSV, leaves[i].symbol);
  }
  std::uint32_t cell = 0;
  for (unsigned weight = 1; weight <= ct.tableLog; ++weight) {
    for (unsigned s = 0; s <= ct.maxSV; ++s) {
      // Absent symbols with length 0 match no weight in this loop, as the right side stays at 1 or
      // more.
      if (ct.elts[s].nbBits != ct.tableLog + 1 - weight) continue;
      ct.elts[s].code = static_cast<std::uint16_t>(cell >> (weight - 1));
      cell += 1u << (weight - 1);
    }
  }
  return ct;
}

// Many equal counts (where the choice between equally cheap codes shows), counts in
// every byte of a word (each pass of the sort), and limits that bind or not.
TEST(HuffmanCodec, TablesMatchThePlainPackageMerge) {
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    const unsigned alphabet = 2 + test::pick(rng, 254);
    std::vector<unsigned> counts(alphabet);
    const unsigned shape = seed % 4;
    for (auto& c : counts) {
      switch (shape) {
        case 0: c = test::pick(rng, 4); break;                         // ties everywhere, some absent
        case 1: c = 1u << test::pick(rng, 20); break;                  // powers of two: ties in packages
        case 2: c = static_cast<unsigned>(rng()) >> test::pick(rng, 32); break;  // any byte differs
        default: c = 1 + test::pick(rng, 300); break;
      }
    }
    counts[test::pick(rng, alphabet)] |= 1;  // at least two symbols present
    counts[test::pick(rng, alphabet)] += 1;
    counts[0] = std::max(counts[0], 1u);
    unsigned present = 0;
    for (auto c : counts) present += c != 0;
    unsigned limit = 1;
    while ((1u << limit) < present) ++limit;
    limit = std::min(kHufMaxCodeLength, limit + test::pick(rng, 4));
    // The cap may have pushed the limit below what the symbols need, and then no code exists to
    // compare.
    if ((1u << limit) < present) continue;
    // An ASSERT in here ends only the lambda, so the trace names the seed and limit for each table
    // that differs.
    const auto expectReference = [&](const HufCTable& ct, unsigned maxLength) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " limit " << maxLength);
      const HufCTable expected = referenceTable(counts, maxLength);
      ASSERT_EQ(ct.tableLog, expected.tableLog);
      ASSERT_EQ(ct.maxSV, expected.maxSV);
      for (unsigned s = 0; s < alphabet; ++s) {
        ASSERT_EQ(ct.elts[s].nbBits, expected.elts[s].nbBits) << "symbol " << s;
        ASSERT_EQ(ct.elts[s].code, expected.elts[s].code) << "symbol " << s;
      }
    };
    HufCTable ct;
    ASSERT_FALSE(isError(hufBuildCTable(&ct, counts.data(), alphabet - 1, limit))) << "seed " << seed;
    expectReference(ct, limit);
    // Every limit at once, from two below the shortest the symbols fit (those tables
    // are left empty), gives each limit's table alone.
    const unsigned shortest = limit > 2 ? limit - 2 : 1;
    // Entry i belongs to limit shortest + i. As shortest is at least 1, the array has room up to
    // the longest limit.
    HufCTable all[kHufMaxCodeLength];
    ASSERT_FALSE(isError(hufBuildCTables(all, counts.data(), alphabet - 1, shortest, kHufMaxCodeLength)));
    for (unsigned maxLength = shortest; maxLength <= kHufMaxCodeLength; ++maxLength) {
      if ((1u << maxLength) < present) {
        // A table log of 0 marks a limit too short for the symbols present.
        EXPECT_EQ(all[maxLength - shortest].tableLog, 0u) << "seed " << seed << " limit " << maxLength;
      } else {
        expectReference(all[maxLength - shortest], maxLength);
      }
    }
  }
}

struct LiteralCase {
  const char* name;
  Bytes data;
};

std::vector<LiteralCase> literalCases() {
  std::vector<LiteralCase> cases;
  // Sizes 3 and 4 lie below the four-stream minimum and 6 and 7 just reach it; 4099 does not
  // divide evenly and splits into three times 1025 and 1024.
  const std::size_t sizes[] = {3, 4, 6, 7, 100, 1000, 4099, 65536, 131072};
  std::uint32_t seed = 100;
  for (std::size_t size : sizes) {
    for (test::Shape shape :
         {test::Shape::skewed, test::Shape::uniform, test::Shape::twoSymbols, test::Shape::everySymbol}) {
      // The running seed gives each case its own symbols, so an added case changes the data of
      // those after it.
      cases.push_back({test::shapeName(shape), test::makeSymbols(shape, size, 255, ++seed)});
    }
    cases.push_back({"small alphabet", test::makeSymbols(test::Shape::skewed, size, 11, ++seed)});
    cases.push_back({"text", test::makeText(size, ++seed)});
  }
  return cases;
}

// Literals of every shape, one and four streams: the description gives back the
// table's weights and the streams give back the bytes.
TEST(HuffmanCodec, LiteralsRoundTrip) {
  bool sawDirect = false, sawCompressed = false;
  for (const auto& literal : literalCases()) {
    for (bool four : {false, true}) {
      const std::string label = std::string(literal.name) + " size " + std::to_string(literal.data.size()) +
                                (four ? " four streams" : " one stream");
      Bytes out(literal.data.size() * 2 + 512);
      HufCTable ct;
      const DecodeResult size =
          hufCompress(out.data(), out.size(), literal.data.data(), literal.data.size(), four, &ct);
      unsigned counts[256], maxSV = 0;
      unsigned present = 0;
      countBytes(counts, &maxSV, literal.data.data(), literal.data.size());
      for (auto c : counts) present += c != 0;
      // The two grounds for refusal: fewer than two distinct bytes, or too few literals for four
      // streams.
      if (present < 2 || (four && literal.data.size() < kHufMin4StreamsSize)) {
        EXPECT_TRUE(isError(size)) << label;
        continue;
      }
      ASSERT_FALSE(isError(size)) << label;
      out.resize(size);

      const Weights w = readDescription(out);
      ASSERT_TRUE(w.ok) << label;
      // Sized by the table's highest symbol, which has a code and so is the weight the description
      // leaves implied.
      std::vector<std::uint8_t> expected(ct.maxSV + 1);
      hufWeights(expected.data(), &ct);
      ASSERT_EQ(w.weights, expected) << label;
      (out[0] >= 128 ? sawDirect : sawCompressed) = true;

      const Bytes streams(out.begin() + static_cast<std::ptrdiff_t>(w.size), out.end());
      Bytes decoded;
      ASSERT_TRUE(decodeStreams(w.weights, streams, literal.data.size(), four, &decoded)) << label;
      EXPECT_EQ(decoded, literal.data) << label;
      // For one stream the estimate must be exact. For four it is an upper bound that has to take
      // in the jump table and the rounding of each stream.
      const std::uint64_t estimate = hufEstimateStreamsSize(&ct, counts, maxSV, four);
      if (four) {
        EXPECT_GE(estimate, streams.size()) << label;
      } else {
        EXPECT_EQ(estimate, streams.size()) << label;
      }
    }
  }
  // Both forms of description must have occurred, or one branch of readDescription would have gone
  // unused.
  EXPECT_TRUE(sawDirect);
  EXPECT_TRUE(sawCompressed);
}

// The two-state weight coder at its edges: 2 and 3 weights, one value only, up to 255.
TEST(HuffmanCodec, CompressedWeightsRoundTrip) {
  unsigned decoded = 0;
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    // The first 20 seeds stay at 2 to 4 weights, where the two states have hardly any moves; later
    // ones go up to 255.
    const std::size_t n = seed <= 20 ? 2 + seed % 3 : 2 + test::pick(rng, 254);
    const unsigned kind = seed % 4;  // 0: random, 1: one value, 2: two values, 3: mostly zeros
    std::vector<std::uint8_t> weights(n);
    for (auto& w : weights) {
      const unsigned roll = test::pick(rng, 12);
      // The single value is seed % 12 with seed % 4 equal to 1, so it is 1, 5 or 9. No kind goes
      // above 11, the limit passed to the coder.
      w = static_cast<std::uint8_t>(kind == 0   ? roll
                                    : kind == 1 ? seed % 12
                                    : kind == 2 ? (roll < 8 ? 3 : 7)
                                                : (roll < 10 ? 0 : roll));
    }
    // One byte less than a whole description, whose first byte is the header.
    Bytes out(kHufMaxDescriptionSize - 1);
    const DecodeResult size =
        fseCompressTwoStates(out.data(), out.size(), weights.data(), n, 11, kHufWeightsMaxTableLog);
    if (errorCodeOf(size) == static_cast<unsigned>(ErrorCode::dstSizeTooSmall)) continue;  // over 127 bytes
    ASSERT_FALSE(isError(size)) << "seed " << seed;
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(readFseWeights(out.data(), size, &back)) << "seed " << seed;
    EXPECT_EQ(back, weights) << "seed " << seed;
    ++decoded;
  }
  // Skipped seeds do not count, so the test cannot pass by finding most inputs too large.
  EXPECT_GT(decoded, 300u);
}

// 256 symbols of equal weight: too many weights to state directly and all alike, so
// the compressed form must still find its end.
TEST(HuffmanCodec, AllSymbolsOfOneWeightStillDescribe) {
  Bytes data(256 * 8);
  // 7 is odd, so each run of 256 positions hits every byte value once. All 256 values occur 8
  // times and get codes of 8 bits, hence weight 1.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  Bytes out(data.size() * 2);
  HufCTable ct;
  const DecodeResult size = hufCompress(out.data(), out.size(), data.data(), data.size(), true, &ct);
  ASSERT_FALSE(isError(size));
  out.resize(size);
  // The 255 stated weights exceed the 128 a direct header can count, so the header must be a
  // compressed size.
  EXPECT_LT(out[0], 128);
  const Weights w = readDescription(out);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.weights, std::vector<std::uint8_t>(256, 1));
  Bytes decoded;
  ASSERT_TRUE(decodeStreams(w.weights, Bytes(out.begin() + static_cast<std::ptrdiff_t>(w.size), out.end()), data.size(),
                            true, &decoded));
  EXPECT_EQ(decoded, data);
}

TEST(HuffmanCodec, FourStreamSplitsAndRefusals) {
  // The share is (6 + 3) / 4 = 2, so the streams hold "ab", "ac", "ab" and nothing.
  const Bytes six = {'a', 'b', 'a', 'c', 'a', 'b'};
  unsigned counts[256], maxSV = 0;
  countBytes(counts, &maxSV, six.data(), six.size());
  HufCTable ct;
  ASSERT_FALSE(isError(hufBuildCTable(&ct, counts, maxSV, kHufMaxCodeLength)));
  Bytes out(64);
  const DecodeResult size = hufCompress4XUsingCTable(out.data(), out.size(), six.data(), six.size(), &ct);
  ASSERT_FALSE(isError(size));
  EXPECT_EQ(out[size - 1], 0x01) << "stream 4 holds no symbol: only its marker";

  // Four streams need 6 literals at least.
  for (std::size_t n : {0, 1, 3, 5}) {
    EXPECT_EQ(errorCodeOf(hufCompress4XUsingCTable(out.data(), out.size(), six.data(), n, &ct)),
              static_cast<unsigned>(ErrorCode::srcSizeWrong))
        << n;
  }
  // A byte the table has no code for (treeless literals must check before reuse).
  const Bytes other = {'a', 'z', 'b'};
  unsigned otherCounts[256], otherMax = 0;
  countBytes(otherCounts, &otherMax, other.data(), other.size());
  // The highest value stands for a cost that cannot be met, so a comparison of sizes rejects the
  // table by itself.
  EXPECT_EQ(hufEstimateBits(&ct, otherCounts, otherMax), UINT64_MAX);
  EXPECT_TRUE(isError(hufCompress1XUsingCTable(out.data(), out.size(), other.data(), other.size(), &ct)));
  // One distinct byte cannot make a code.
  const Bytes same(40, 'q');
  EXPECT_TRUE(isError(hufCompress(out.data(), out.size(), same.data(), same.size(), false, &ct)));
}

// The coder for literals known to have codes writes the same streams as the checked one,
// in both of its compiled variants, and stays within its bound (the buffer is exactly that
// large, so a sanitized run catches a store past it).
TEST(HuffmanCodec, CoveredLiteralsCodeAsTheCheckedCoder) {
  for (const bool generic : {false, true}) {
    // Acts on all later packing calls, not on one object, which is why the end of the test sets it
    // back.
    forceGenericPackingLoops(generic);
    for (const LiteralCase& literal : literalCases()) {
      unsigned counts[256], maxSV = 0;
      countBytes(counts, &maxSV, literal.data.data(), literal.data.size());
      HufCTable ct;
      if (isError(hufBuildCTable(&ct, counts, maxSV, kHufMaxCodeLength))) continue;
      for (const bool four : {false, true}) {
        if (four && literal.data.size() < kHufMin4StreamsSize) continue;
        Bytes expected(2 * literal.data.size() + 256);
        const DecodeResult expectedSize =
            four ? hufCompress4XUsingCTable(expected.data(), expected.size(), literal.data.data(),
                                            literal.data.size(), &ct)
                 : hufCompress1XUsingCTable(expected.data(), expected.size(), literal.data.data(),
                                            literal.data.size(), &ct);
        // Exactly the bound, whereas the checked coder above gets room to spare.
        Bytes covered(hufCoveredLiteralsBound(literal.data.size()));
        const DecodeResult size = hufCompressCoveredLiterals(covered.data(), covered.size(), literal.data.data(),
                                                             literal.data.size(), &ct, four);
        // Both coders must agree on refusing before the bytes are compared, and a shared refusal
        // must carry the same error.
        ASSERT_EQ(isError(size), isError(expectedSize)) << literal.name << " " << literal.data.size();
        if (isError(size)) {
          EXPECT_EQ(errorCodeOf(size), errorCodeOf(expectedSize)) << literal.name << " " << literal.data.size();
          continue;
        }
        expected.resize(expectedSize);
        covered.resize(size);
        EXPECT_EQ(covered, expected) << literal.name << " " << literal.data.size() << (four ? " four" : " one")
                                     << (generic ? " generic" : "");
        // One byte under the bound is refused even where the output would fit. The vector has been
        // shrunk to the output by now, so the refusal has to come before any write.
        const std::size_t tooShort = hufCoveredLiteralsBound(literal.data.size()) - 1;
        EXPECT_EQ(errorCodeOf(hufCompressCoveredLiterals(covered.data(), tooShort, literal.data.data(),
                                                         literal.data.size(), &ct, four)),
                  static_cast<unsigned>(ErrorCode::dstSizeTooSmall));
      }
    }
  }
  forceGenericPackingLoops(false);
}

// Every capacity below the output's size is refused without writing past it.
TEST(HuffmanCodec, TooSmallDestinationIsRefused) {
  const Bytes data = test::makeText(300, 7);
  for (bool four : {false, true}) {
    Bytes full(1024);
    HufCTable ct;
    const DecodeResult needed = hufCompress(full.data(), full.size(), data.data(), data.size(), four, &ct);
    ASSERT_FALSE(isError(needed));
    for (std::size_t capacity = 0; capacity < needed; ++capacity) {
      // Allocated at exactly the tested capacity, so that a store past it lands outside the block.
      Bytes out(capacity);
      EXPECT_EQ(errorCodeOf(hufCompress(out.data(), capacity, data.data(), data.size(), four, &ct)),
                static_cast<unsigned>(ErrorCode::dstSizeTooSmall))
          << capacity;
    }
    // The exact size must be enough, so the coder may not ask for spare room.
    Bytes exact(needed);
    EXPECT_EQ(hufCompress(exact.data(), exact.size(), data.data(), data.size(), four, &ct), needed);
  }
}

}  // namespace
}  // namespace drux::pack
