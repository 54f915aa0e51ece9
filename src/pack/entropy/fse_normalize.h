// Turning symbol counts into normalized counts for an FSE table of 2^tableLog cells.
#pragma once

#include <cstddef>
#include <cstdint>

#include "segment_stream/decode_result.h"

namespace drux::pack {

// The table description can state table logs 5 to 12 only.
inline constexpr unsigned kFseMinTableLog = 5;
inline constexpr unsigned kFseMaxTableLog = 12;

// A table log suited to total symbols of values 0..maxSV: at most maxTableLog, no
// larger than the data can pay for, large enough for the alphabet, within 5..12.
unsigned optimalTableLog(unsigned maxTableLog, std::size_t total, unsigned maxSV);

// Scales counts[0..maxSV] (adding up to total) to norm[0..maxSV] whose absolute values
// add up to 2^tableLog. Every symbol present keeps at least one cell; with allowLowProb,
// symbols rarer than one cell get -1 (one cell too, but such counts make the table
// description state every count plus one). Returns tableLog, or an error: tableLog
// outside 5..12, total of 0, maxSV above 255, or more symbols present than cells.
DecodeResult normalizeCounts(std::int16_t* norm, unsigned tableLog, const unsigned* counts, std::size_t total,
                             unsigned maxSV, bool allowLowProb);

}  // namespace drux::pack
