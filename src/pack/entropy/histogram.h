// Symbol counts of a byte buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drux::pack {

// Counts each byte value of [src, src + srcSize) into counts[0..255] and stores the
// largest value present in *maxSVPtr (0 for an empty buffer). Returns the largest count.
unsigned countBytes(unsigned* counts, unsigned* maxSVPtr, const void* src, std::size_t srcSize);

// The same over 8-bit codes that are known to be at most maxSV (counts has maxSV + 1
// entries, the largest code present goes to *maxSVPtr).
unsigned countCodes(unsigned* counts, unsigned* maxSVPtr, unsigned maxSV, const std::uint8_t* codes,
                    std::size_t nbCodes);

}  // namespace drux::pack
