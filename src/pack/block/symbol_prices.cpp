#include "pack/block/symbol_prices.h"

#include <algorithm>
#include <cmath>

#include "pack/block/sequence_code_map.h"

namespace drux::pack {
namespace {

// A Huffman code never spends more than 11 bits on a literal; FSE codes of a rare
// symbol may cost more, but a price far above what any parse pays only distorts it.
constexpr std::uint32_t kMaxLiteralPrice = 11 * kOneBitPrice;
constexpr std::uint32_t kMaxCodePrice = 16 * kOneBitPrice;
// Each block's counts weigh this much less in the next one's prices: statistics drift
// along a frame, but one block alone is a noisy sample.
constexpr float kFading = 0.5f;

// -log2(count / total) for each symbol. Unseen symbols count as one, so that a parse
// can still use them, at a price.
template <std::size_t N, typename Count>
void pricesFromCounts(std::array<std::uint32_t, N>& prices, const Count* counts, std::uint32_t maxPrice) {
  constexpr double kUnseenCount = 1;
  double total = 0;
  for (std::size_t s = 0; s < N; ++s) total += counts[s] == 0 ? kUnseenCount : counts[s];
  for (std::size_t s = 0; s < N; ++s) {
    const double count = counts[s] == 0 ? kUnseenCount : counts[s];
    const double bits = std::log2(total / count);
    prices[s] = std::min(maxPrice, static_cast<std::uint32_t>(bits * kOneBitPrice));
  }
}

template <std::size_t N>
void countsFromNorm(std::uint32_t (&counts)[N], const std::int16_t* norm, std::size_t normSize) {
  for (std::size_t s = 0; s < N; ++s) counts[s] = s < normSize ? static_cast<std::uint32_t>(std::max<int>(norm[s], 1)) : 0;
}

}  // namespace

void seedPrices(SymbolPrices& prices, const std::uint8_t* block, std::size_t size) {
  std::uint32_t literals[256] = {};
  for (std::size_t i = 0; i < size; ++i) ++literals[block[i]];
  pricesFromCounts(prices.literal, literals, kMaxLiteralPrice);
  std::uint32_t ll[kMaxLL + 1], ml[kMaxML + 1], of[kMaxOff + 1];
  countsFromNorm(ll, LL_defaultNorm.data(), LL_defaultNorm.size());
  countsFromNorm(ml, ML_defaultNorm.data(), ML_defaultNorm.size());
  countsFromNorm(of, OF_defaultNorm.data(), OF_defaultNorm.size());
  pricesFromCounts(prices.litLengthCode, ll, kMaxCodePrice);
  pricesFromCounts(prices.matchLengthCode, ml, kMaxCodePrice);
  pricesFromCounts(prices.offsetCode, of, kMaxCodePrice);
  prices.valid = true;
  prices.learnt = false;
}

void learnPrices(SymbolPrices& prices, const SequenceStore& store) {
  std::uint32_t literals[256] = {};
  for (const std::uint8_t b : store.literals) ++literals[b];
  std::uint32_t ll[kMaxLL + 1] = {}, ml[kMaxML + 1] = {}, of[kMaxOff + 1] = {};
  for (const Sequence& s : store.sequences) {
    ++ll[literalLengthCode(s.litLength)];
    ++ml[matchLengthCode(s.matchLength)];
    ++of[offsetCode(s.offsetValue)];
  }
  const float kept = prices.learnt ? kFading : 0.f;
  const auto blend = [&](auto& total, const std::uint32_t* counts) {
    for (std::size_t s = 0; s < total.size(); ++s) total[s] = total[s] * kept + static_cast<float>(counts[s]);
  };
  blend(prices.literalCounts, literals);
  blend(prices.litLengthCounts, ll);
  blend(prices.matchLengthCounts, ml);
  blend(prices.offsetCounts, of);
  pricesFromCounts(prices.literal, prices.literalCounts.data(), kMaxLiteralPrice);
  pricesFromCounts(prices.litLengthCode, prices.litLengthCounts.data(), kMaxCodePrice);
  pricesFromCounts(prices.matchLengthCode, prices.matchLengthCounts.data(), kMaxCodePrice);
  pricesFromCounts(prices.offsetCode, prices.offsetCounts.data(), kMaxCodePrice);
  prices.valid = true;
  prices.learnt = true;
}

}  // namespace drux::pack
