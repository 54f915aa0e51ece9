#include "pack/entropy/fse_encoder.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdlib>

#include "pack/entropy/histogram.h"
#include "pack/entropy/table_description.h"

namespace drux::pack {

namespace {

unsigned highestBit(std::uint32_t v) { return 31u - static_cast<unsigned>(__builtin_clz(v)); }

unsigned cellsOf(std::int16_t count) { return count < 0 ? 1u : static_cast<unsigned>(count); }

// Same cell assignment as the decoder's table: -1 symbols take the top cells, the others
// are spread by the step, skipping those top cells.
void spreadSymbols(std::uint8_t* cellSymbol, const std::int16_t* norm, unsigned maxSV, unsigned tableLog) {
  const unsigned tableSize = 1u << tableLog;
  const unsigned mask = tableSize - 1;
  unsigned highThreshold = tableSize - 1;
  for (unsigned s = 0; s <= maxSV; ++s) {
    if (norm[s] == -1) cellSymbol[highThreshold--] = static_cast<std::uint8_t>(s);
  }
  const unsigned step = (tableSize >> 1) + (tableSize >> 3) + 3;
  unsigned position = 0;
  for (unsigned s = 0; s <= maxSV; ++s) {
    for (int i = 0; i < norm[s]; ++i) {
      cellSymbol[position] = static_cast<std::uint8_t>(s);
      do {
        position = (position + step) & mask;
      } while (position > highThreshold);
    }
  }
}

}  // namespace

DecodeResult fseBuildCTable(FseCTable* ct, const std::int16_t* norm, unsigned maxSV, unsigned tableLog) {
  if (tableLog < 1 || tableLog > kFseMaxTableLog) return makeError(ErrorCode::tableLogTooLarge);
  if (maxSV > kFseMaxSymbolValue) return makeError(ErrorCode::maxSymbolValueTooLarge);
  const unsigned tableSize = 1u << tableLog;
  unsigned total = 0;
  for (unsigned s = 0; s <= maxSV; ++s) {
    if (norm[s] < -1) return makeError(ErrorCode::generic);
    total += cellsOf(norm[s]);
  }
  if (total != tableSize) return makeError(ErrorCode::generic);

  ct->tableLog = tableLog;
  ct->maxSV = maxSV;
  std::fill(std::begin(ct->norm), std::end(ct->norm), std::int16_t{0});
  std::copy_n(norm, maxSV + 1, ct->norm);

  // The spread fills every cell of the table, so the (up to 4 KiB) array is not cleared
  // first: tables are built a few times per block, most of them of 2^9 cells or fewer.
  std::array<std::uint8_t, 1u << kFseMaxTableLog> cellSymbol;
  spreadSymbols(cellSymbol.data(), norm, maxSV, tableLog);

  // The k-th cell of symbol s (by cell index) has the counter count(s) + k; the encoder
  // finds it at nextState[cumulative(s) + k]. `next` starts at cumulative(s) and counts
  // the cells seen.
  std::array<unsigned, kFseMaxSymbolValue + 2> cumulative;
  std::array<unsigned, kFseMaxSymbolValue + 1> next;
  cumulative[0] = 0;
  for (unsigned s = 0; s <= maxSV; ++s) {
    next[s] = cumulative[s];
    cumulative[s + 1] = cumulative[s] + cellsOf(norm[s]);
  }
  for (unsigned cell = 0; cell < tableSize; ++cell) {
    ct->nextState[next[cellSymbol[cell]]++] = static_cast<std::uint16_t>(tableSize + cell);
  }

  for (unsigned s = 0; s <= kFseMaxSymbolValue; ++s) {
    FseSymbolTransform& tt = ct->symbolTT[s];
    const int count = s <= maxSV ? norm[s] : 0;
    if (count == 0) {
      // Never encoded; the bit count only keeps cost queries finite.
      tt.deltaNbBits = ((tableLog + 1) << 16) - tableSize;
      tt.deltaFindState = 0;
      ct->firstState[s] = 0;
      continue;
    }
    ct->firstState[s] = ct->nextState[cumulative[s]];
    if (count == -1 || count == 1) {
      tt.deltaNbBits = (tableLog << 16) - tableSize;
      tt.deltaFindState = static_cast<std::int32_t>(cumulative[s]) - 1;
    } else {
      // States from count << maxBitsOut up write maxBitsOut bits, those below one bit less.
      const unsigned maxBitsOut = tableLog - highestBit(static_cast<std::uint32_t>(count - 1));
      const unsigned minStatePlus = static_cast<unsigned>(count) << maxBitsOut;
      tt.deltaNbBits = (maxBitsOut << 16) - minStatePlus;
      tt.deltaFindState = static_cast<std::int32_t>(cumulative[s]) - count;
    }
  }
  return tableLog;
}

void fseInitState(FseCState* state, const FseCTable* ct, unsigned symbol) {
  assert(symbol <= ct->maxSV && ct->norm[symbol] != 0);
  state->table = ct;
  state->value = ct->firstState[symbol];
}

std::uint64_t fseEstimateCost(const std::int16_t* norm, unsigned normMaxSV, unsigned tableLog, const unsigned* counts,
                              unsigned maxSV) {
  double bits = 0;
  for (unsigned s = 0; s <= maxSV; ++s) {
    if (counts[s] == 0) continue;
    if (s > normMaxSV || norm[s] == 0) return UINT64_MAX;
    bits += counts[s] * (tableLog - std::log2(static_cast<double>(cellsOf(norm[s]))));
  }
  return static_cast<std::uint64_t>(std::ceil(bits * (1u << kCostFractionBits)));
}

std::uint64_t fseEstimateCostWithTable(const FseCTable* ct, const unsigned* counts, unsigned maxSV) {
  return fseEstimateCost(ct->norm, ct->maxSV, ct->tableLog, counts, maxSV);
}

DecodeResult fseCompressTwoStates(void* dst, std::size_t dstCapacity, const std::uint8_t* symbols,
                                  std::size_t nbSymbols, unsigned maxSV, unsigned maxTableLog) {
  if (nbSymbols < 2) return makeError(ErrorCode::generic);
  if (maxSV > kDescriptionMaxSymbolValue) return makeError(ErrorCode::maxSymbolValueTooLarge);
  std::array<unsigned, kDescriptionMaxSymbolValue + 1> counts{};
  unsigned presentMaxSV = 0;
  const unsigned largest = countCodes(counts.data(), &presentMaxSV, maxSV, symbols, nbSymbols);
  std::size_t total = nbSymbols;
  if (largest == nbSymbols) {
    // One value only: a table of that value alone codes it in no bits, and the decoder
    // finds the end only by reading past the stream. A second symbol of one count makes
    // the first cell of every symbol cost bits.
    const unsigned other = symbols[0] == 0 ? 1 : 0;
    counts[other] = 1;
    presentMaxSV = std::max(presentMaxSV, other);
    ++total;
  }
  presentMaxSV = std::max(presentMaxSV, 1u);  // a description states at least symbols 0 and 1

  auto* out = static_cast<std::uint8_t*>(dst);
  const unsigned tableLog = optimalTableLog(maxTableLog, total, presentMaxSV);
  std::array<std::int16_t, kDescriptionMaxSymbolValue + 1> norm{};
  const DecodeResult descriptionSize =
      normalizeAndWriteNCount(out, dstCapacity, norm.data(), tableLog, counts.data(), total, presentMaxSV);
  DRUX_FORWARD_IF_ERROR(descriptionSize);

  FseCTable ct;
  DRUX_FORWARD_IF_ERROR(fseBuildCTable(&ct, norm.data(), presentMaxSV, tableLog));

  // The decoder emits symbols 0, 2, 4, ... from its first state and 1, 3, 5, ... from its
  // second, and stops when a move reads past the stream's start: that move is the one
  // out of the cell of the next-to-last symbol, which therefore starts at a first cell.
  BitCStream bitC;
  BIT_initCStream(&bitC, out + descriptionSize, dstCapacity - descriptionSize);
  FseCState states[2];
  fseInitState(&states[(nbSymbols - 1) & 1], &ct, symbols[nbSymbols - 1]);
  fseInitState(&states[(nbSymbols - 2) & 1], &ct, symbols[nbSymbols - 2]);
  static_assert(2 * kFseMaxTableLog <= kBitWriterMaxAddBits);
  for (std::size_t i = nbSymbols - 2; i-- > 0;) {
    fseEncodeSymbol(&bitC, &states[i & 1], symbols[i]);
    if ((i & 1) == 0) BIT_flushBits(&bitC);
  }
  fseFlushState(&bitC, &states[1]);
  fseFlushState(&bitC, &states[0]);
  const std::size_t streamSize = BIT_closeCStream(&bitC);
  if (streamSize == 0) return makeError(ErrorCode::dstSizeTooSmall);
  return descriptionSize + streamSize;
}

}  // namespace drux::pack
