#include "pack/entropy/huffman_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/little_endian.h"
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
  std::uint64_t count;
  unsigned symbol;
};

// Optimal code lengths of at most maxLength bits for the leaves, sorted by increasing
// count (package-merge). List 1 is the leaves; list j merges the leaves with the pairs
// ("packages") of list j - 1. The cheapest 2n - 2 items of list maxLength make the code:
// every leaf gains one bit for each list in which it falls in the selected prefix, and a
// prefix holding p packages selects the first 2p items of the list below.
void limitedLengths(const Leaf* leaves, unsigned nbLeaves, unsigned maxLength, unsigned* lengths) {
  constexpr unsigned kMaxItems = 2 * kAlphabetSize;
  // Only the first listSize[j] entries of each list are ever written or read, so
  // nothing is cleared first; the two weight lists take turns.
  std::array<std::array<bool, kMaxItems>, kHufMaxCodeLength> isLeaf;
  std::array<unsigned, kHufMaxCodeLength> listSize;
  std::array<std::uint64_t, kMaxItems> weightsA, weightsB;
  std::uint64_t* previous = weightsA.data();
  std::uint64_t* current = weightsB.data();
  for (unsigned i = 0; i < nbLeaves; ++i) {
    previous[i] = leaves[i].count;
    isLeaf[0][i] = true;
  }
  listSize[0] = nbLeaves;
  for (unsigned list = 1; list < maxLength; ++list) {
    const unsigned nbPackages = listSize[list - 1] / 2;
    bool* const leafFlags = isLeaf[list].data();
    unsigned leaf = 0, package = 0, size = 0;
    while (leaf < nbLeaves && package < nbPackages) {
      const std::uint64_t packageWeight = previous[2 * package] + previous[2 * package + 1];
      const bool takeLeaf = leaves[leaf].count <= packageWeight;
      leafFlags[size] = takeLeaf;
      current[size++] = takeLeaf ? leaves[leaf++].count : (++package, packageWeight);
    }
    for (; leaf < nbLeaves; ++leaf) {
      leafFlags[size] = true;
      current[size++] = leaves[leaf].count;
    }
    for (; package < nbPackages; ++package) {
      leafFlags[size] = false;
      current[size++] = previous[2 * package] + previous[2 * package + 1];
    }
    listSize[list] = size;
    std::swap(previous, current);
  }
  std::fill(lengths, lengths + nbLeaves, 0u);
  unsigned selected = 2 * nbLeaves - 2;
  for (unsigned list = maxLength; list-- > 0;) {
    unsigned nbLeavesSelected = 0;
    for (unsigned i = 0; i < selected; ++i) nbLeavesSelected += isLeaf[list][i];
    for (unsigned i = 0; i < nbLeavesSelected; ++i) ++lengths[i];
    selected = 2 * (selected - nbLeavesSelected);
  }
}

}  // namespace

DecodeResult hufBuildCTable(HufCTable* ct, const unsigned* counts, unsigned maxSV, unsigned maxCodeLength) {
  if (maxCodeLength < 1 || maxCodeLength > kHufMaxCodeLength) return makeError(ErrorCode::parameterOutOfBound);
  if (maxSV > kHufMaxSymbolValue) return makeError(ErrorCode::maxSymbolValueTooLarge);
  std::array<Leaf, kAlphabetSize> leaves{};
  unsigned nbLeaves = 0;
  for (unsigned s = 0; s <= maxSV; ++s) {
    if (counts[s] > 0) leaves[nbLeaves++] = {counts[s], s};
  }
  if (nbLeaves < 2) return makeError(ErrorCode::generic);
  if (nbLeaves > (1u << maxCodeLength)) return makeError(ErrorCode::parameterOutOfBound);
  std::stable_sort(leaves.begin(), leaves.begin() + nbLeaves,
                   [](const Leaf& a, const Leaf& b) { return a.count < b.count; });

  std::array<unsigned, kAlphabetSize> lengths{};
  limitedLengths(leaves.data(), nbLeaves, maxCodeLength, lengths.data());

  std::memset(ct, 0, sizeof *ct);
  for (unsigned i = 0; i < nbLeaves; ++i) {
    ct->elts[leaves[i].symbol].nbBits = static_cast<std::uint8_t>(lengths[i]);
    ct->tableLog = std::max(ct->tableLog, lengths[i]);
    ct->maxSV = std::max(ct->maxSV, leaves[i].symbol);
  }
  // Canonical codes: by increasing weight (decreasing length), then increasing symbol,
  // each symbol taking 2^(weight - 1) cells; its code is its first cell's index shifted
  // down by weight - 1.
  std::uint32_t cell = 0;
  for (unsigned weight = 1; weight <= ct->tableLog; ++weight) {
    const unsigned nbBits = ct->tableLog + 1 - weight;
    for (unsigned s = 0; s <= ct->maxSV; ++s) {
      if (ct->elts[s].nbBits != nbBits) continue;
      ct->elts[s].code = static_cast<std::uint16_t>(cell >> (weight - 1));
      cell += 1u << (weight - 1);
    }
  }
  return ct->tableLog;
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
