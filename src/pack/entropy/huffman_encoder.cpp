#include "pack/entropy/huffman_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/cpu_variants.h"
#include "common/little_endian.h"
#include "pack/block/processor_variant.h"
#include "pack/entropy/bit_writer.h"
#include "pack/entropy/fse_encoder.h"
#include "pack/entropy/histogram.h"

namespace drux::pack {

namespace {

inline constexpr unsigned kAlphabetSize = kHufMaxSymbolValue + 1;
// Symbols coded between two flushes of the bit writer.
inline constexpr unsigned kSymbolsPerFlush = 4;
static_assert(kSymbolsPerFlush * kHufMaxCodeLength <= kBitWriterMaxAddBits);
inline constexpr std::size_t kMaxStreamSize = 0xFFFF;      // a jump-table entry is 16 bits
inline constexpr unsigned kMaxWeight = kHufMaxCodeLength;  // a weight never exceeds the table log

struct Leaf {
  std::uint32_t count;
  std::uint32_t symbol;
};

// Sorts the leaves by count, stably (so equal counts stay in symbol order): a radix sort
// on the counts' bytes, skipping every byte in which all counts agree (most blocks have
// counts below 2^17, so two or three passes). Unlike a comparison sort, whose tests
// between a few hundred counts mispredict about every other time, it does not branch on
// the counts. Returns the sorted leaves: `leaves` or `scratch`.
Leaf* sortByCount(Leaf* leaves, Leaf* scratch, unsigned nbLeaves) {
  std::uint32_t any = 0, all = ~std::uint32_t{0};
  for (unsigned i = 0; i < nbLeaves; ++i) {
    any |= leaves[i].count;
    all &= leaves[i].count;
  }
  const std::uint32_t differing = any & ~all;
  for (unsigned shift = 0; shift < 32; shift += 8) {
    if (((differing >> shift) & 0xFF) == 0) continue;
    unsigned next[256] = {};
    for (unsigned i = 0; i < nbLeaves; ++i) ++next[(leaves[i].count >> shift) & 0xFF];
    unsigned at = 0;
    for (unsigned& n : next) {
      const unsigned size = n;
      n = at;
      at += size;
    }
    for (unsigned i = 0; i < nbLeaves; ++i) scratch[next[(leaves[i].count >> shift) & 0xFF]++] = leaves[i];
    std::swap(leaves, scratch);
  }
  return leaves;
}

// Optimal code lengths of at most maxLength bits for the leaves, sorted by increasing
// count (package-merge). List 1 is the leaves; list j merges the leaves with the pairs
// ("packages") of list j - 1, a leaf first where weights are equal. The cheapest 2n - 2
// items of list maxLength make the code: every leaf gains one bit for each list in which
// it falls in the selected prefix, and a prefix holding p packages selects the first 2p
// items of the list below.
// The lists do not depend on the limit, so the lengths for every limit from `shortest`
// to `longest` come from one run: lengths[k * kAlphabetSize + i] for limit shortest + k.
void limitedLengths(const Leaf* leaves, unsigned nbLeaves, unsigned shortest, unsigned longest, unsigned* lengths) {
  constexpr unsigned kMaxItems = 2 * kAlphabetSize;
  // leavesBefore[j][k]: how many of the first k items of list j are leaves, which is all
  // the selection needs of a list. Only the entries a list fills are ever read, so
  // nothing is cleared first; the two weight lists take turns.
  std::array<std::array<std::uint16_t, kMaxItems + 1>, kHufMaxCodeLength> leavesBefore;
  // Two weights past the end of every list, for the merge's reads one item ahead.
  std::array<std::uint64_t, kAlphabetSize + 2> leafWeights;
  std::array<std::uint64_t, kMaxItems + 2> weightsA, weightsB;
  std::uint64_t* previous = weightsA.data();
  std::uint64_t* current = weightsB.data();
  for (unsigned i = 0; i < nbLeaves; ++i) {
    leafWeights[i] = leaves[i].count;
    previous[i] = leaves[i].count;
  }
  // Past the last leaf, weights above any package's: the merge needs no test for leaves
  // running out while packages are left.
  leafWeights[nbLeaves] = leafWeights[nbLeaves + 1] = UINT64_MAX;
  previous[nbLeaves] = previous[nbLeaves + 1] = 0;
  unsigned previousSize = nbLeaves;
  for (unsigned list = 1; list < longest; ++list) {
    const unsigned nbPackages = previousSize / 2;
    std::uint16_t* const before = leavesBefore[list].data();
    unsigned leaf = 0, package = 0, size = 0;
    before[0] = 0;
    // The next leaf and the next package are read before the current pair is compared
    // and kept in registers, so that the loads do not wait on the comparison: an item
    // takes about half as long as with the loads after it.
    std::uint64_t leafWeight = leafWeights[0];
    std::uint64_t packageWeight = previous[0] + previous[1];
    while (package < nbPackages) {
      const std::uint64_t nextLeafWeight = leafWeights[leaf + 1];
      const std::uint64_t nextPackageWeight = previous[2 * package + 2] + previous[2 * package + 3];
      const bool takeLeaf = leafWeight <= packageWeight;
      current[size++] = takeLeaf ? leafWeight : packageWeight;
      leaf += takeLeaf;
      package += !takeLeaf;
      // Selected by masks: the compiler makes a branch of the plain choice, and it
      // mispredicts about every other item.
      const std::uint64_t leafTaken = std::uint64_t{0} - takeLeaf;
      leafWeight = (nextLeafWeight & leafTaken) | (leafWeight & ~leafTaken);
      packageWeight = (packageWeight & leafTaken) | (nextPackageWeight & ~leafTaken);
      before[size] = static_cast<std::uint16_t>(leaf);
    }
    for (; leaf < nbLeaves; ++leaf) {
      current[size++] = leafWeights[leaf];
      before[size] = static_cast<std::uint16_t>(leaf + 1);
    }
    current[size] = current[size + 1] = 0;
    previousSize = size;
    std::swap(previous, current);
  }
  // A leaf's length is the number of lists whose selected prefix holds it: count the
  // lists by how many leaves they select, then sum from the most.
  for (unsigned maxLength = shortest; maxLength <= longest; ++maxLength) {
    unsigned* const limitLengths = lengths + (maxLength - shortest) * kAlphabetSize;
    std::array<unsigned, kAlphabetSize + 1> selecting{};
    unsigned selected = 2 * nbLeaves - 2;
    for (unsigned list = maxLength; list-- > 0;) {
      const unsigned nbLeavesSelected = list == 0 ? selected : leavesBefore[list][selected];
      ++selecting[nbLeavesSelected];
      selected = 2 * (selected - nbLeavesSelected);
    }
    unsigned lists = selecting[nbLeaves];
    for (unsigned i = nbLeaves; i-- > 0;) {
      limitLengths[i] = lists;
      lists += selecting[i];
    }
  }
}

// Fills `ct` with the canonical codes of the leaves' lengths.
void canonicalTable(HufCTable* ct, const Leaf* leaves, unsigned nbLeaves, const unsigned* lengths) {
  std::memset(ct, 0, sizeof *ct);
  std::array<unsigned, kHufMaxCodeLength + 1> perLength{};
  for (unsigned i = 0; i < nbLeaves; ++i) {
    ct->elts[leaves[i].symbol].nbBits = static_cast<std::uint8_t>(lengths[i]);
    ++perLength[lengths[i]];
    ct->tableLog = std::max(ct->tableLog, lengths[i]);
    ct->maxSV = std::max(ct->maxSV, leaves[i].symbol);
  }
  // Canonical codes: by increasing weight (decreasing length), then increasing symbol,
  // each symbol taking 2^(weight - 1) cells; its code is its first cell's index shifted
  // down by weight - 1. Each length's first cell comes from the counts of the longer
  // lengths, then one pass in symbol order hands out the cells.
  std::array<std::uint32_t, kHufMaxCodeLength + 1> nextCell{};
  std::uint32_t cell = 0;
  for (unsigned weight = 1; weight <= ct->tableLog; ++weight) {
    const unsigned nbBits = ct->tableLog + 1 - weight;
    nextCell[nbBits] = cell;
    cell += perLength[nbBits] << (weight - 1);
  }
  for (unsigned s = 0; s <= ct->maxSV; ++s) {
    const unsigned nbBits = ct->elts[s].nbBits;
    if (nbBits == 0) continue;
    const unsigned weight = ct->tableLog + 1 - nbBits;
    ct->elts[s].code = static_cast<std::uint16_t>(nextCell[nbBits] >> (weight - 1));
    nextCell[nbBits] += 1u << (weight - 1);
  }
}

}  // namespace

DecodeResult hufBuildCTable(HufCTable* ct, const unsigned* counts, unsigned maxSV, unsigned maxCodeLength) {
  return hufBuildCTables(ct, counts, maxSV, maxCodeLength, maxCodeLength);
}

DecodeResult hufBuildCTables(HufCTable* tables, const unsigned* counts, unsigned maxSV, unsigned shortest,
                             unsigned longest) {
  if (shortest < 1 || shortest > longest || longest > kHufMaxCodeLength) return makeError(ErrorCode::parameterOutOfBound);
  if (maxSV > kHufMaxSymbolValue) return makeError(ErrorCode::maxSymbolValueTooLarge);
  std::array<Leaf, kAlphabetSize> leafSpace, scratch;
  unsigned nbLeaves = 0;
  for (unsigned s = 0; s <= maxSV; ++s) {
    if (counts[s] > 0) leafSpace[nbLeaves++] = {counts[s], s};
  }
  if (nbLeaves < 2) return makeError(ErrorCode::generic);
  if (nbLeaves > (1u << longest)) return makeError(ErrorCode::parameterOutOfBound);
  const unsigned first = std::max(shortest, 64u - static_cast<unsigned>(__builtin_clzll(nbLeaves - 1)));
  const Leaf* const leaves = sortByCount(leafSpace.data(), scratch.data(), nbLeaves);

  std::array<unsigned, kAlphabetSize * kHufMaxCodeLength> lengths;
  limitedLengths(leaves, nbLeaves, first, longest, lengths.data());
  for (unsigned limit = shortest; limit <= longest; ++limit) {
    if (limit < first) {
      std::memset(&tables[limit - shortest], 0, sizeof(HufCTable));
      continue;
    }
    canonicalTable(&tables[limit - shortest], leaves, nbLeaves, lengths.data() + (limit - first) * kAlphabetSize);
  }
  return tables[longest - shortest].tableLog;
}

void hufWeights(std::uint8_t* weights, const HufCTable* ct) {
  for (unsigned s = 0; s <= ct->maxSV; ++s) {
    const unsigned nbBits = ct->elts[s].nbBits;
    weights[s] = static_cast<std::uint8_t>(nbBits == 0 ? 0 : ct->tableLog + 1 - nbBits);
  }
}

DecodeResult hufWriteCTable(void* dst, std::size_t dstCapacity, const HufCTable* ct) {
  std::array<std::uint8_t, kAlphabetSize> weights{};
  hufWeights(weights.data(), ct);
  // The last symbol's weight is implied by the others.
  const unsigned nbStated = ct->maxSV;

  std::array<std::uint8_t, kHufMaxDescriptionSize> best{};
  std::size_t bestSize = 0;
  if (nbStated >= 2) {
    const DecodeResult compressed = fseCompressTwoStates(best.data() + 1, best.size() - 1, weights.data(), nbStated,
                                                         kMaxWeight, kHufWeightsMaxTableLog);
    if (!isError(compressed)) {
      best[0] = static_cast<std::uint8_t>(compressed);
      bestSize = compressed + 1;
    }
  }
  const std::size_t directSize = 1 + (nbStated + 1) / 2;
  if (nbStated <= kHufMaxDirectWeights && (bestSize == 0 || directSize <= bestSize)) {
    best.fill(0);
    best[0] = static_cast<std::uint8_t>(127 + nbStated);
    for (unsigned i = 0; i < nbStated; ++i) {
      best[1 + i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? weights[i] << 4 : weights[i]);
    }
    bestSize = directSize;
  }
  if (bestSize == 0) return makeError(ErrorCode::generic);
  if (bestSize > dstCapacity) return makeError(ErrorCode::dstSizeTooSmall);
  std::memcpy(dst, best.data(), bestSize);
  return bestSize;
}

std::uint64_t hufEstimateBits(const HufCTable* ct, const unsigned* counts, unsigned maxSV) {
  std::uint64_t bits = 0;
  for (unsigned s = 0; s <= maxSV; ++s) {
    if (counts[s] == 0) continue;
    if (s > ct->maxSV || ct->elts[s].nbBits == 0) return UINT64_MAX;
    bits += static_cast<std::uint64_t>(counts[s]) * ct->elts[s].nbBits;
  }
  return bits;
}

std::uint64_t hufEstimateStreamsSize(const HufCTable* ct, const unsigned* counts, unsigned maxSV, bool fourStreams) {
  const std::uint64_t bits = hufEstimateBits(ct, counts, maxSV);
  if (bits == UINT64_MAX) return bits;
  // Each stream adds its marker bit and at most 7 bits of padding.
  if (!fourStreams) return (bits + 8) / 8;
  return kHufJumpTableSize + (bits + 4 * 8) / 8;
}

DecodeResult hufCompress1XUsingCTable(void* dst, std::size_t dstCapacity, const void* src, std::size_t srcSize,
                                      const HufCTable* ct) {
  const auto* bytes = static_cast<const std::uint8_t*>(src);
  BitCStream bitC;
  BIT_initCStream(&bitC, dst, dstCapacity);
  unsigned missing = 0;
  // The decoder reads the stream backward, so the last byte goes in first.
  std::size_t i = srcSize;
  for (; i % kSymbolsPerFlush != 0; --i) {
    const HufCElt elt = ct->elts[bytes[i - 1]];
    missing |= elt.nbBits == 0;
    BIT_addBitsFast(&bitC, elt.code, elt.nbBits);
  }
  BIT_flushBits(&bitC);
  for (; i > 0; i -= kSymbolsPerFlush) {
    for (unsigned k = 1; k <= kSymbolsPerFlush; ++k) {
      const HufCElt elt = ct->elts[bytes[i - k]];
      missing |= elt.nbBits == 0;
      BIT_addBitsFast(&bitC, elt.code, elt.nbBits);
    }
    BIT_flushBits(&bitC);
  }
  if (missing) return makeError(ErrorCode::generic);
  const std::size_t size = BIT_closeCStream(&bitC);
  if (size == 0) return makeError(ErrorCode::dstSizeTooSmall);
  return size;
}

DecodeResult hufCompress4XUsingCTable(void* dst, std::size_t dstCapacity, const void* src, std::size_t srcSize,
                                      const HufCTable* ct) {
  const std::size_t segmentSize = (srcSize + 3) / 4;
  if (srcSize < kHufMin4StreamsSize) return makeError(ErrorCode::srcSizeWrong);
  static_assert(3 * ((kHufMin4StreamsSize + 3) / 4) <= kHufMin4StreamsSize, "stream 4 never has a negative share");
  if (dstCapacity < kHufJumpTableSize) return makeError(ErrorCode::dstSizeTooSmall);
  auto* out = static_cast<std::uint8_t*>(dst);
  const auto* in = static_cast<const std::uint8_t*>(src);
  std::size_t written = kHufJumpTableSize;
  for (unsigned stream = 0; stream < 4; ++stream) {
    const std::size_t begin = stream * segmentSize;
    const std::size_t count = stream < 3 ? segmentSize : srcSize - begin;
    const DecodeResult size = hufCompress1XUsingCTable(out + written, dstCapacity - written, in + begin, count, ct);
    DRUX_FORWARD_IF_ERROR(size);
    if (stream < 3) {
      if (size > kMaxStreamSize) return makeError(ErrorCode::generic);
      storeLE16(out + 2 * stream, static_cast<std::uint16_t>(size));
    }
    written += size;
  }
  return written;
}

namespace {

// Symbols coded between two whole-word flushes of the covered-literals coder.
inline constexpr unsigned kCoveredSymbolsPerFlush = 5;
static_assert(kCoveredSymbolsPerFlush * kHufMaxCodeLength <= kBitWriterMaxAddBits);

// One stream of literals that all have codes, from the last to the first, into dst with
// room for every code at the longest length and a word more. The container, its bit
// count and the output pointer stay in registers; a flush stores a whole word. Returns
// the stream's size.
[[gnu::always_inline]] inline std::size_t codeCoveredStream(std::uint8_t* dst, const std::uint8_t* bytes,
                                                            std::size_t size, const HufCElt* elts) {
  std::uint64_t container = 0;
  unsigned bitPos = 0;
  std::uint8_t* ptr = dst;
  const auto add = [&](std::uint8_t byte) {
    const HufCElt elt = elts[byte];
    container |= std::uint64_t{elt.code} << bitPos;
    bitPos += elt.nbBits;
  };
  const auto flush = [&] {
    storeLE64(ptr, container);
    ptr += bitPos >> 3;
    container >>= bitPos & ~7u;
    bitPos &= 7;
  };
  std::size_t i = size;
  for (; i % kCoveredSymbolsPerFlush != 0; --i) add(bytes[i - 1]);
  flush();
  for (; i > 0; i -= kCoveredSymbolsPerFlush) {
    for (unsigned k = 1; k <= kCoveredSymbolsPerFlush; ++k) add(bytes[i - k]);
    flush();
  }
  // The end marker, then the last partial byte, which the flush stored already.
  container |= std::uint64_t{1} << bitPos;
  ++bitPos;
  flush();
  return static_cast<std::size_t>(ptr - dst) + (bitPos > 0 ? 1 : 0);
}

[[gnu::always_inline]] inline DecodeResult compressCoveredLiterals(std::uint8_t* dst, const std::uint8_t* src,
                                                                   std::size_t srcSize, const HufCElt* elts,
                                                                   bool fourStreams) {
  if (!fourStreams) return codeCoveredStream(dst, src, srcSize, elts);
  const std::size_t segmentSize = (srcSize + 3) / 4;
  std::size_t written = kHufJumpTableSize;
  for (unsigned stream = 0; stream < 4; ++stream) {
    const std::size_t begin = stream * segmentSize;
    const std::size_t count = stream < 3 ? segmentSize : srcSize - begin;
    const std::size_t size = codeCoveredStream(dst + written, src + begin, count, elts);
    if (stream < 3) {
      if (size > kMaxStreamSize) return makeError(ErrorCode::generic);
      storeLE16(dst + 2 * stream, static_cast<std::uint16_t>(size));
    }
    written += size;
  }
  return written;
}

using CompressCovered = DecodeResult (*)(std::uint8_t*, const std::uint8_t*, std::size_t, const HufCElt*, bool);

// Compiled twice on x86, as the sequence coder: the BMI2 shift by a register's count
// takes one instruction and leaves the count register free.
[[gnu::noinline]] DecodeResult compressCoveredGeneric(std::uint8_t* dst, const std::uint8_t* src, std::size_t srcSize,
                                                      const HufCElt* elts, bool fourStreams) {
  return compressCoveredLiterals(dst, src, srcSize, elts, fourStreams);
}

#if DRUX_HAVE_BMI2_VARIANT
[[gnu::noinline, gnu::target("bmi,bmi2")]] DecodeResult compressCoveredBmi2(std::uint8_t* dst,
                                                                            const std::uint8_t* src,
                                                                            std::size_t srcSize, const HufCElt* elts,
                                                                            bool fourStreams) {
  return compressCoveredLiterals(dst, src, srcSize, elts, fourStreams);
}
#endif

CompressCovered chooseCoveredCoder() {
#if DRUX_HAVE_BMI2_VARIANT
  if (packWithBmi2()) return &compressCoveredBmi2;
#endif
  return &compressCoveredGeneric;
}

}  // namespace

DecodeResult hufCompressCoveredLiterals(void* dst, std::size_t dstCapacity, const void* src, std::size_t srcSize,
                                        const HufCTable* ct, bool fourStreams) {
  if (fourStreams && srcSize < kHufMin4StreamsSize) return makeError(ErrorCode::srcSizeWrong);
  if (dstCapacity < hufCoveredLiteralsBound(srcSize)) return makeError(ErrorCode::dstSizeTooSmall);
  return chooseCoveredCoder()(static_cast<std::uint8_t*>(dst), static_cast<const std::uint8_t*>(src), srcSize,
                              ct->elts, fourStreams);
}

DecodeResult hufCompress(void* dst, std::size_t dstCapacity, const void* src, std::size_t srcSize, bool fourStreams,
                         HufCTable* ct) {
  if (srcSize == 0) return makeError(ErrorCode::srcSizeWrong);
  std::array<unsigned, kAlphabetSize> counts{};
  unsigned maxSV = 0;
  countBytes(counts.data(), &maxSV, src, srcSize);
  HufCTable table;
  DRUX_FORWARD_IF_ERROR(hufBuildCTable(&table, counts.data(), maxSV, kHufMaxCodeLength));
  auto* out = static_cast<std::uint8_t*>(dst);
  const DecodeResult descriptionSize = hufWriteCTable(out, dstCapacity, &table);
  DRUX_FORWARD_IF_ERROR(descriptionSize);
  const DecodeResult streamsSize =
      fourStreams
          ? hufCompress4XUsingCTable(out + descriptionSize, dstCapacity - descriptionSize, src, srcSize, &table)
          : hufCompress1XUsingCTable(out + descriptionSize, dstCapacity - descriptionSize, src, srcSize, &table);
  DRUX_FORWARD_IF_ERROR(streamsSize);
  *ct = table;
  return descriptionSize + streamsSize;
}

}  // namespace drux::pack
