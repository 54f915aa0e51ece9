#include "pack/entropy/fse_normalize.h"

#include <algorithm>
#include <cmath>

#include "pack/entropy/fse_encoder.h"

namespace drux::pack {

namespace {

unsigned highestBit(std::size_t v) { return 63u - static_cast<unsigned>(__builtin_clzll(v)); }

}  // namespace

unsigned optimalTableLog(unsigned maxTableLog, std::size_t total, unsigned maxSV) {
  const unsigned ceiling = std::clamp(maxTableLog, kFseMinTableLog, kFseMaxTableLog);
  unsigned tableLog = ceiling;
  // A table much larger than the data costs more to describe than it saves.
  if (total > 1) {
    const unsigned dataBits = highestBit(total - 1);
    if (dataBits >= 2 && dataBits - 2 < tableLog) tableLog = dataBits - 2;
  }
  // Either bound leaves a cell for every symbol that can be present.
  const unsigned bitsForTotal = highestBit(std::max<std::size_t>(total, 1)) + 1;
  const unsigned bitsForAlphabet = highestBit(std::max(maxSV, 1u)) + 2;
  tableLog = std::max(tableLog, std::min(bitsForTotal, bitsForAlphabet));
  return std::clamp(tableLog, kFseMinTableLog, ceiling);
}

DecodeResult normalizeCounts(std::int16_t* norm, unsigned tableLog, const unsigned* counts, std::size_t total,
                             unsigned maxSV, bool allowLowProb) {
  if (tableLog > kFseMaxTableLog) return makeError(ErrorCode::tableLogTooLarge);
  if (tableLog < kFseMinTableLog) return makeError(ErrorCode::parameterOutOfBound);
  if (total == 0) return makeError(ErrorCode::generic);
  if (maxSV > kFseMaxSymbolValue) return makeError(ErrorCode::maxSymbolValueTooLarge);
  const std::uint64_t tableSize = std::uint64_t{1} << tableLog;

  std::size_t present = 0;
  std::uint64_t used = 0;
  for (unsigned s = 0; s <= maxSV; ++s) {
    norm[s] = 0;
    if (counts[s] == 0) continue;
    ++present;
    const std::uint64_t share = static_cast<std::uint64_t>(counts[s]) * tableSize / total;
    if (share == 0 && allowLowProb) {
      norm[s] = -1;
    } else {
      norm[s] = static_cast<std::int16_t>(std::max<std::uint64_t>(share, 1));
    }
    used += norm[s] < 0 ? 1 : static_cast<std::uint64_t>(norm[s]);
  }
  if (present > tableSize) return makeError(ErrorCode::generic);

  // The coded size is the sum of count * log2(T / norm); that is concave in each norm,
  // so handing out (or taking back) one cell at a time where it gains most (or costs
  // least) reaches the best integer counts. Each symbol's gain (or loss) is kept and only
  // the changed symbol's is worked out again.
  const auto gainOf = [&](unsigned s) {
    return norm[s] <= 0 ? -1.0 : counts[s] * std::log2((norm[s] + 1.0) / norm[s]);
  };
  const auto lossOf = [&](unsigned s) {
    return norm[s] <= 1 ? HUGE_VAL : counts[s] * std::log2(norm[s] / (norm[s] - 1.0));
  };
  double change[kFseMaxSymbolValue + 1];
  if (used < tableSize) {
    for (unsigned s = 0; s <= maxSV; ++s) change[s] = gainOf(s);
    while (used < tableSize) {
      unsigned best = 0;
      double bestGain = -1;
      for (unsigned s = 0; s <= maxSV; ++s) {
        if (change[s] > bestGain) bestGain = change[s], best = s;
      }
      ++norm[best];
      ++used;
      change[best] = gainOf(best);
    }
  } else if (used > tableSize) {
    for (unsigned s = 0; s <= maxSV; ++s) change[s] = lossOf(s);
    while (used > tableSize) {
      unsigned best = 0;
      double bestLoss = HUGE_VAL;
      for (unsigned s = 0; s <= maxSV; ++s) {
        if (change[s] < bestLoss) bestLoss = change[s], best = s;
      }
      --norm[best];
      --used;
      change[best] = lossOf(best);
    }
  }
  return tableLog;
}

}  // namespace drux::pack
