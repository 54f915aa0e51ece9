// Shared core of the FSE decoding table builders: places every symbol in its cells and
// gives each cell its next-state counter. Written for constant evaluation too, so that
// the predefined sequence tables are built by the compiler.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace drux {

// Below 16 cells the step T/2 + T/8 + 3 is even and would not visit every cell.
inline constexpr unsigned kFseMinTableLog = 5;

constexpr unsigned fseTableStep(std::uint32_t tableSize) { return (tableSize >> 1) + (tableSize >> 3) + 3; }
static_assert(fseTableStep(1u << kFseMinTableLog) % 2 == 1, "the step must be coprime with the table size");

// Extra bytes the in-order layout may write past the table size (whole 8-byte words).
inline constexpr std::size_t kFseSpreadSlack = 8;

struct FseSpreadResult {
  bool valid;     // the counts fill the table exactly and none is below -1
  bool fastMode;  // no symbol's count reaches half the table
};

// Spreads the symbols of `normalizedCounter[0..maxSV]` over 2^tableLog cells, calling
// putSymbol(cell, symbol) once per cell, and leaves in symbolNext[s] the first next-state
// counter of symbol s. `spread` needs 2^tableLog + kFseSpreadSlack bytes. Nothing is
// written unless the counts are valid.
template <typename PutSymbol>
constexpr FseSpreadResult spreadFseSymbols(PutSymbol putSymbol, const std::int16_t* normalizedCounter, unsigned maxSV,
                                           unsigned tableLog, std::uint16_t* symbolNext, std::uint8_t* spread) {
  const std::uint32_t tableSize = std::uint32_t{1} << tableLog;
  const std::uint32_t tableMask = tableSize - 1;
  const std::uint32_t step = fseTableStep(tableSize);
  const std::int32_t largeLimit = static_cast<std::int32_t>(tableSize >> 1);

  std::uint32_t total = 0;
  bool hasRare = false;
  bool fastMode = true;
  for (unsigned s = 0; s <= maxSV; ++s) {
    const std::int32_t count = normalizedCounter[s];
    if (count < -1) return {false, false};
    hasRare |= count == -1;
    fastMode &= count < largeLimit;
    total += static_cast<std::uint32_t>(count < 0 ? 1 : count);
  }
  if (total != tableSize) return {false, false};

  if (!hasRare) {
    // Lay the symbols out in order, then scatter them two at a time along the step:
    // entry k of the layout lands at k * step mod T, as in the one-by-one spread.
    std::size_t pos = 0;
    for (unsigned s = 0; s <= maxSV; ++s) {
      const auto count = static_cast<std::size_t>(normalizedCounter[s]);
      symbolNext[s] = static_cast<std::uint16_t>(count);
      if (std::is_constant_evaluated()) {
        for (std::size_t i = 0; i < count; ++i) spread[pos + i] = static_cast<std::uint8_t>(s);
      } else {
        // Whole words keep small counts branch-free; the slack absorbs the overshoot.
        const std::uint64_t word = 0x0101010101010101ull * s;
        for (std::size_t i = 0; i < count; i += 8) std::memcpy(spread + pos + i, &word, 8);
      }
      pos += count;
    }
    std::uint32_t position = 0;
    for (std::uint32_t k = 0; k < tableSize; k += 2) {
      putSymbol(position, spread[k]);
      putSymbol((position + step) & tableMask, spread[k + 1]);
      position = (position + 2 * step) & tableMask;
    }
    return {true, fastMode};
  }

  // Symbols rarer than one cell take the top cells; the step then skips them.
  std::uint32_t highThreshold = tableSize - 1;
  for (unsigned s = 0; s <= maxSV; ++s) {
    if (normalizedCounter[s] == -1) {
      putSymbol(highThreshold--, static_cast<std::uint8_t>(s));
      symbolNext[s] = 1;
    } else {
      symbolNext[s] = static_cast<std::uint16_t>(normalizedCounter[s]);
    }
  }
  std::uint32_t position = 0;
  for (unsigned s = 0; s <= maxSV; ++s) {
    for (std::int32_t i = 0; i < normalizedCounter[s]; ++i) {
      putSymbol(position, static_cast<std::uint8_t>(s));
      do position = (position + step) & tableMask;
      while (position > highThreshold);
    }
  }
  return {true, fastMode};
}

// Bits to read and next-state baseline for the cell whose symbol's counter is `counter`
// (never 0: a symbol's counter starts at its count, or 1 for a rare symbol).
struct FseTransition {
  std::uint8_t nbBits;
  std::uint16_t baseline;
};

constexpr FseTransition fseTransition(std::uint32_t counter, unsigned tableLog) {
  // The highest set bit by a leading-zero count, which is undefined only for 0: unlike
  // std::bit_width, it needs no test for 0.
  const auto highestBit = static_cast<unsigned>(31 - __builtin_clz(counter));
  const auto nbBits = static_cast<std::uint8_t>(tableLog - highestBit);
  return {nbBits, static_cast<std::uint16_t>((counter << nbBits) - (std::uint32_t{1} << tableLog))};
}

}  // namespace drux
