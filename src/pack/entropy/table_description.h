// Writer of FSE table descriptions: one header byte (bit 7: every count is stated plus
// one and -1 counts may occur; bits 6-0: payload length), then a payload that holds the
// largest symbol value, the table log and the cumulative counts as the digits of one
// mixed-radix number.
#pragma once

#include <cstddef>
#include <cstdint>

#include "segment_stream/decode_result.h"

namespace drux::pack {

inline constexpr unsigned kDescriptionMaxSymbolValue = 52;
inline constexpr std::size_t kDescriptionMaxPayload = 127;
// Header byte plus the longest payload the format admits.
inline constexpr std::size_t kDescriptionMaxSize = 1 + kDescriptionMaxPayload;

// Writes the shortest description of norm[0..maxSV] with table log tableLog into dst.
// Returns its length, or an error: maxSV outside 1..52 (maxSymbolValueTooLarge), table
// log outside 5..12 (tableLogTooLarge), counts that are not a valid distribution
// (generic), a payload over 127 bytes (parameterCombinationUnsupported), or a
// destination too small (dstSizeTooSmall).
DecodeResult writeNCount(void* dst, std::size_t dstCapacity, const std::int16_t* norm, unsigned maxSV,
                         unsigned tableLog);

// Normalizes counts twice, without and with -1 counts for rare symbols (both cost the
// same coded bits), and keeps the one whose description is shorter: norm receives it
// and dst its description. Returns the description's length or an error as above.
DecodeResult normalizeAndWriteNCount(void* dst, std::size_t dstCapacity, std::int16_t* norm, unsigned tableLog,
                                     const unsigned* counts, std::size_t total, unsigned maxSV);

}  // namespace drux::pack
