// Reader of the compact FSE table description. The description is one unsigned number,
// least significant byte first, read as a mixed-radix sequence of digits through a
// 64-bit state: maxSV, the table log, the top cumulative count, then the cumulative
// counts at the midpoints of the halving tree (binary interpolative coding).

#include <bit>
#include <cstdint>

#include "entropy/fse.h"
#include "entropy/interpolation_table.h"

namespace drux {
namespace {

// The state is topped up a byte at a time while it is below 2^40, so it never reaches
// 2^48; every digit below is taken from a value under that bound.
constexpr unsigned kRefillThresholdBits = 40;
constexpr unsigned kStateBits = 48;
static_assert(kRefillThresholdBits + 8 == kStateBits);

constexpr unsigned kMaxSVRadix = 52;
constexpr unsigned kTableLogRadix = 8;
constexpr unsigned kMinTableLog = 5;
static_assert(kMaxSVRadix == kFseDescriptionMaxSymbolValue);
static_assert(kMinTableLog + kTableLogRadix - 1 == kFseMaxTableLog);

// x / 52 as a multiply-high: m = ceil(2^54 / 52) overshoots 2^54 / 52 by e / 52 with
// e = m * 52 - 2^54. For x < 2^48, x * m / 2^54 = x / 52 + x * e / (52 * 2^54), and the
// error term stays below 1/52 as long as e <= 2^(54 - 48); the fractional part of x / 52
// is at most 51/52, so the floor never moves up to the next integer.
constexpr unsigned kReciprocalShift = 54;
constexpr std::uint64_t kReciprocal52 = ((std::uint64_t{1} << kReciprocalShift) + kMaxSVRadix - 1) / kMaxSVRadix;
static_assert(kReciprocal52 * kMaxSVRadix - (std::uint64_t{1} << kReciprocalShift) <=
              (std::uint64_t{1} << (kReciprocalShift - kStateBits)));

__extension__ typedef unsigned __int128 Uint128;

constexpr std::uint64_t divideBy52(std::uint64_t x) {
  return static_cast<std::uint64_t>((static_cast<Uint128>(x) * kReciprocal52) >> kReciprocalShift);
}
static_assert(divideBy52(51) == 0 && divideBy52(52) == 1 && divideBy52((std::uint64_t{1} << kStateBits) - 1) ==
                                                                ((std::uint64_t{1} << kStateBits) - 1) / 52);

struct PayloadState {
  std::uint64_t x;
  const std::uint8_t* payload;  // byte 1 of the description
  std::size_t remaining;        // payload bytes not yet read in; the next is payload[remaining - 1]
};

inline void refill(PayloadState& s) {
  while (s.remaining > 0 && s.x < (std::uint64_t{1} << kRefillThresholdBits)) {
    s.x = (s.x << 8) | s.payload[--s.remaining];
  }
}

inline std::uint32_t digitRadix52(PayloadState& s) {
  const std::uint64_t quotient = divideBy52(s.x);
  const auto digit = static_cast<std::uint32_t>(s.x - quotient * kMaxSVRadix);
  s.x = quotient;
  refill(s);
  return digit;
}

inline std::uint32_t digitPowerOfTwo(PayloadState& s, unsigned log) {
  const auto digit = static_cast<std::uint32_t>(s.x & ((std::uint64_t{1} << log) - 1));
  s.x >>= log;
  refill(s);
  return digit;
}

inline std::uint32_t digit(PayloadState& s, std::uint32_t radix) {
  const auto d = static_cast<std::uint32_t>(s.x % radix);
  s.x /= radix;
  refill(s);
  return d;
}

}  // namespace

DecodeResult FSE_readNCount(std::int16_t* normalizedCounter, unsigned* maxSVPtr, unsigned* tableLogPtr,
                            const void* src, std::size_t srcSize) {
  if (srcSize == 0) return makeError(ErrorCode::corruptionDetected);
  const auto* bytes = static_cast<const std::uint8_t*>(src);
  const unsigned lowProbability = bytes[0] >> 7;
  const std::size_t payloadLength = bytes[0] & 0x7Fu;
  // The description never ends its section: something always follows it.
  if (srcSize < payloadLength + 2) return makeError(ErrorCode::corruptionDetected);

  PayloadState state{0, bytes + 1, payloadLength};
  refill(state);

  const unsigned maxSV = digitRadix52(state) + 1;
  if (maxSV > *maxSVPtr) return makeError(ErrorCode::corruptionDetected);
  const unsigned tableLog = digitPowerOfTwo(state, 3) + kMinTableLog;
  const std::uint32_t tableSize = std::uint32_t{1} << tableLog;
  const std::uint32_t top = digitPowerOfTwo(state, tableLog) + (lowProbability ? maxSV + 2 : 1);

  const unsigned alphabetSize = std::bit_ceil(maxSV + 1);  // P: smallest power of two above maxSV
  std::uint32_t cum[kInterpolationSize + 1];
  for (unsigned i = 0; i <= alphabetSize; ++i) cum[i] = 0;
  cum[alphabetSize] = top;

  // Every cum entry lies between its interval's ends, so b >= a throughout.
  for (unsigned e = kInterpolationSize - alphabetSize; e < kInterpolationSize; ++e) {
    const InterpolationEntry& entry = interpolation_table[e];
    const std::uint32_t a = cum[entry.lo];
    const std::uint32_t b = cum[entry.hi];
    if (a == b) {
      for (std::uint32_t i = entry.lo + 1; i < entry.hi; ++i) cum[i] = a;
      continue;
    }
    cum[entry.mid] = a + digit(state, b - a + 1);
  }

  std::uint32_t total = 0;
  for (unsigned s = 0; s <= maxSV; ++s) {
    const std::uint32_t below = s == 0 ? 0 : cum[s];
    const auto count = static_cast<std::int16_t>(static_cast<std::uint16_t>(cum[s + 1] - below - lowProbability));
    normalizedCounter[s] = count;
    total += static_cast<std::uint32_t>(count < 0 ? -count : count);
  }
  if (total != tableSize) return makeError(ErrorCode::corruptionDetected);

  *maxSVPtr = maxSV;
  *tableLogPtr = tableLog;
  if (state.remaining != 0) return makeError(ErrorCode::corruptionDetected);
  return payloadLength + 1;
}

}  // namespace drux
