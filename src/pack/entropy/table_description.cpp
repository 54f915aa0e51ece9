// The description's payload is read as a mixed-radix number through a 64-bit state x:
// the reader refills (x = x * 256 + next byte, most significant byte first) while bytes
// remain and x < 2^40, and takes each digit as d = x mod r, x = x div r, refilling after
// every digit. Reversed, that is a byte-renormalised range coder with uniform digits:
// the writer takes the digits from the last to the first, x = x * r + d, and before a
// digit that would lift x to 2^48 or more it first sheds whole bytes from the low end of
// x; those bytes are the last ones the reader takes in. Whatever is left in x at the end
// is what the reader's first refill reads.
#include "pack/entropy/table_description.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "entropy/interpolation_table.h"
#include "pack/entropy/fse_encoder.h"
#include "pack/entropy/fse_normalize.h"

namespace drux::pack {

namespace {

inline constexpr std::uint64_t kRefillFloor = std::uint64_t{1} << 40;   // the reader refills below this
inline constexpr std::uint64_t kStateCeiling = std::uint64_t{1} << 48;  // no refill climbs past this
inline constexpr unsigned kMaxSVRadix = 52;
inline constexpr unsigned kTableLogRadix = 8;
inline constexpr unsigned kCumSize = 257;
inline constexpr unsigned kWalkSize = kInterpolationSize;
// maxSV, table log, top value, then at most one digit per walk entry.
inline constexpr unsigned kMaxDigits = 3 + 64;
// Another final state is tried when the byte shedding finds no valid step (a window of
// about r in 2^48 states per digit): any final state is accepted by the reader.
inline constexpr unsigned kFinalStatesTried = 256;

static_assert(kStateCeiling / 256 == kRefillFloor, "one refill byte spans the state's range");
// x * r + d stays within 64 bits: x < 2^48 and r <= 2^12 + 52 + 2.
static_assert((kStateCeiling - 1) * ((1u << kFseMaxTableLog) + kDescriptionMaxSymbolValue + 2) <
              (std::uint64_t{1} << 62));

struct Digit {
  std::uint32_t value;
  std::uint32_t radix;
};

unsigned walkSize(unsigned maxSV) {
  unsigned size = 2;
  while (size <= maxSV) size *= 2;
  return size;
}

// The digits that describe norm[0..maxSV] with the given flag; false when the counts
// cannot be stated that way (-1 counts without the flag).
bool collectDigits(const std::int16_t* norm, unsigned maxSV, unsigned tableLog, unsigned lowProbFlag, Digit* digits,
                   unsigned* nbDigits) {
  std::array<std::uint32_t, kCumSize> cum{};
  for (unsigned s = 0; s <= maxSV; ++s) {
    if (norm[s] < 0 && lowProbFlag == 0) return false;
    cum[s + 1] = cum[s] + (norm[s] < 0 ? 0u : static_cast<std::uint32_t>(norm[s]) + lowProbFlag);
  }
  const unsigned size = walkSize(maxSV);
  const std::uint32_t top = cum[maxSV + 1];
  for (unsigned i = maxSV + 2; i <= size; ++i) cum[i] = top;

  unsigned n = 0;
  digits[n++] = {maxSV - 1, kMaxSVRadix};
  digits[n++] = {tableLog - kFseMinTableLog, kTableLogRadix};
  // Many -1 counts can leave the top value below what the flag's offset allows.
  const std::uint32_t topOffset = lowProbFlag ? maxSV + 2 : 1;
  if (top < topOffset || top - topOffset >= (1u << tableLog)) return false;
  digits[n++] = {top - topOffset, 1u << tableLog};
  for (unsigned i = kWalkSize - size; i < kWalkSize; ++i) {
    const InterpolationEntry e = interpolation_table[i];
    const std::uint32_t a = cum[e.lo], b = cum[e.hi];
    if (a == b) continue;
    // The last entry's digit is not used by the reader; 0 costs nothing.
    const std::uint32_t value = e.hi == 1 ? 0 : cum[e.mid] - a;
    digits[n++] = {value, b - a + 1};
  }
  *nbDigits = n;
  return true;
}

// Codes the digits into payload[0..] (payload[0] is the byte the reader takes last) and
// returns the payload's length, or 0 when no valid byte shedding exists from this final
// state or the payload would be too long.
std::size_t encodeDigits(const Digit* digits, unsigned nbDigits, std::uint64_t finalState, std::uint8_t* payload) {
  std::uint64_t x = finalState;
  std::size_t length = 0;
  for (unsigned i = nbDigits; i-- > 0;) {
    const Digit digit = digits[i];
    if (x * digit.radix + digit.value >= kStateCeiling) {
      while (x * digit.radix + digit.value >= kStateCeiling) {
        if (length == kDescriptionMaxPayload) return 0;
        payload[length++] = static_cast<std::uint8_t>(x);
        x >>= 8;
      }
      // The reader refilled up to this state while bytes remained, so it is at least 2^40.
      if (x * digit.radix + digit.value < kRefillFloor) return 0;
    }
    x = x * digit.radix + digit.value;
  }
  for (; x != 0; x >>= 8) {
    if (length == kDescriptionMaxPayload) return 0;
    payload[length++] = static_cast<std::uint8_t>(x);
  }
  return length;
}

bool validCounts(const std::int16_t* norm, unsigned maxSV, unsigned tableLog) {
  std::uint32_t sum = 0;
  for (unsigned s = 0; s <= maxSV; ++s) {
    if (norm[s] < -1) return false;
    sum += static_cast<std::uint32_t>(std::abs(norm[s]));
  }
  return sum == (1u << tableLog);
}

#ifndef NDEBUG
// Reads a description back the way the decoder does; used to check every description
// written in debug builds.
bool readsBackAs(const std::uint8_t* description, const std::int16_t* norm, unsigned maxSV, unsigned tableLog) {
  const unsigned flag = description[0] >> 7;
  std::size_t remaining = description[0] & 0x7Fu;
  std::uint64_t x = 0;
  auto refill = [&] {
    while (remaining > 0 && x < kRefillFloor) x = x * 256 + description[remaining--];
  };
  auto digit = [&](std::uint64_t radix) {
    const std::uint64_t d = x % radix;
    x /= radix;
    refill();
    return static_cast<std::uint32_t>(d);
  };
  refill();
  const unsigned readMaxSV = digit(kMaxSVRadix) + 1;
  const unsigned readLog = digit(kTableLogRadix) + kFseMinTableLog;
  if (readMaxSV != maxSV || readLog != tableLog) return false;
  std::array<std::uint32_t, kCumSize> cum{};
  const unsigned size = walkSize(maxSV);
  cum[size] = digit(1u << tableLog) + (flag ? maxSV + 2 : 1);
  for (unsigned i = kWalkSize - size; i < kWalkSize; ++i) {
    const InterpolationEntry e = interpolation_table[i];
    const std::uint32_t a = cum[e.lo], b = cum[e.hi];
    if (a == b) {
      for (unsigned j = e.lo + 1; j < e.hi; ++j) cum[j] = a;
    } else {
      cum[e.mid] = a + digit(b - a + 1);
    }
  }
  for (unsigned s = 0; s <= maxSV; ++s) {
    const auto count = static_cast<std::int16_t>(cum[s + 1] - (s == 0 ? 0 : cum[s]) - flag);
    if (count != norm[s]) return false;
  }
  return remaining == 0;
}
#endif

}  // namespace

DecodeResult writeNCount(void* dst, std::size_t dstCapacity, const std::int16_t* norm, unsigned maxSV,
                         unsigned tableLog) {
  if (maxSV < 1 || maxSV > kDescriptionMaxSymbolValue) return makeError(ErrorCode::maxSymbolValueTooLarge);
  if (tableLog < kFseMinTableLog || tableLog > kFseMaxTableLog) return makeError(ErrorCode::tableLogTooLarge);
  if (!validCounts(norm, maxSV, tableLog)) return makeError(ErrorCode::generic);

  std::array<std::uint8_t, kDescriptionMaxSize> best{};
  std::size_t bestLength = 0;
  for (unsigned flag = 0; flag <= 1; ++flag) {
    std::array<Digit, kMaxDigits> digits{};
    unsigned nbDigits = 0;
    if (!collectDigits(norm, maxSV, tableLog, flag, digits.data(), &nbDigits)) continue;
    for (std::uint64_t finalState = 0; finalState < kFinalStatesTried; ++finalState) {
      std::array<std::uint8_t, kDescriptionMaxPayload> payload{};
      const std::size_t length = encodeDigits(digits.data(), nbDigits, finalState, payload.data());
      if (length == 0) continue;
      if (bestLength == 0 || length + 1 < bestLength) {
        bestLength = length + 1;
        best[0] = static_cast<std::uint8_t>(flag << 7 | length);
        std::copy_n(payload.begin(), length, best.begin() + 1);
      }
      break;
    }
  }
  if (bestLength == 0) return makeError(ErrorCode::parameterCombinationUnsupported);
  if (bestLength > dstCapacity) return makeError(ErrorCode::dstSizeTooSmall);
#ifndef NDEBUG
  if (!readsBackAs(best.data(), norm, maxSV, tableLog)) std::abort();
#endif
  std::memcpy(dst, best.data(), bestLength);
  return bestLength;
}

DecodeResult normalizeAndWriteNCount(void* dst, std::size_t dstCapacity, std::int16_t* norm, unsigned tableLog,
                                     const unsigned* counts, std::size_t total, unsigned maxSV) {
  std::array<std::int16_t, kDescriptionMaxSymbolValue + 1> plain{};
  std::array<std::int16_t, kDescriptionMaxSymbolValue + 1> lowProb{};
  if (maxSV < 1 || maxSV > kDescriptionMaxSymbolValue) return makeError(ErrorCode::maxSymbolValueTooLarge);
  DRUX_FORWARD_IF_ERROR(normalizeCounts(plain.data(), tableLog, counts, total, maxSV, false));
  DRUX_FORWARD_IF_ERROR(normalizeCounts(lowProb.data(), tableLog, counts, total, maxSV, true));

  std::array<std::uint8_t, kDescriptionMaxSize> plainDescription{};
  std::array<std::uint8_t, kDescriptionMaxSize> lowProbDescription{};
  const DecodeResult plainSize =
      writeNCount(plainDescription.data(), plainDescription.size(), plain.data(), maxSV, tableLog);
  const bool tryLowProb = !std::equal(plain.begin(), plain.begin() + maxSV + 1, lowProb.begin());
  const DecodeResult lowProbSize =
      tryLowProb ? writeNCount(lowProbDescription.data(), lowProbDescription.size(), lowProb.data(), maxSV, tableLog)
                 : makeError(ErrorCode::generic);
  if (isError(plainSize) && isError(lowProbSize)) return plainSize;

  // Whole cost: the description plus the coded symbols.
  auto totalCost = [&](DecodeResult size, const std::int16_t* candidate) {
    if (isError(size)) return UINT64_MAX;
    return (size * 8 << kCostFractionBits) + fseEstimateCost(candidate, maxSV, tableLog, counts, maxSV);
  };
  const bool useLowProb = totalCost(lowProbSize, lowProb.data()) < totalCost(plainSize, plain.data());
  const DecodeResult size = useLowProb ? lowProbSize : plainSize;
  if (size > dstCapacity) return makeError(ErrorCode::dstSizeTooSmall);
  std::memcpy(dst, useLowProb ? lowProbDescription.data() : plainDescription.data(), size);
  std::copy_n(useLowProb ? lowProb.begin() : plain.begin(), maxSV + 1, norm);
  return size;
}

}  // namespace drux::pack
