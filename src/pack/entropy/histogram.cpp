/*
 * Tallies symbols into a table in one pass, then scans that table for the highest symbol in use
 * and the peak count.
 */
#include "pack/entropy/histogram.h"

#include <algorithm>
#include <cstring>

namespace drux::pack {

namespace {

// The scan stops at 0 without testing counts[0], so an all-zero table reports symbol 0 and a peak
// of 0; {3, 0, 5, 0} reports symbol 2 and returns 5.
unsigned largestPresent(const unsigned* counts, unsigned maxSV, unsigned* maxSVPtr) {
  unsigned largest = maxSV;
  while (largest > 0 && counts[largest] == 0) --largest;
  *maxSVPtr = largest;
  return *std::max_element(counts, counts + maxSV + 1);
}

}  // namespace

unsigned countBytes(unsigned* counts, unsigned* maxSVPtr, const void* src, std::size_t srcSize) {
  // Four tables break the dependency between neighbouring equal bytes.
  unsigned partial[4][256];
  std::memset(partial, 0, sizeof partial);
  const auto* bytes = static_cast<const std::uint8_t*>(src);
  std::size_t i = 0;
  for (; i + 4 <= srcSize; i += 4) {
    ++partial[0][bytes[i]];
    ++partial[1][bytes[i + 1]];
    ++partial[2][bytes[i + 2]];
    ++partial[3][bytes[i + 3]];
  }
  // Takes the last srcSize % 4 bytes; any one table will do, as the four are summed next.
  for (; i < srcSize; ++i) ++partial[0][bytes[i]];
  for (unsigned s = 0; s < 256; ++s) counts[s] = partial[0][s] + partial[1][s] + partial[2][s] + partial[3][s];
  return largestPresent(counts, 255, maxSVPtr);
}

unsigned countCodes(unsigned* counts, unsigned* maxSVPtr, unsigned maxSV, const std::uint8_t* codes,
                    std::size_t nbCodes) {
  // Entries past maxSV are left untouched, so counts may be that short.
  std::fill(counts, counts + maxSV + 1, 0u);
  for (std::size_t i = 0; i < nbCodes; ++i) ++counts[codes[i]];
  return largestPresent(counts, maxSV, maxSVPtr);
}

}  // namespace drux::pack
