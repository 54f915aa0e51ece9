// The step the fast match finders take right after storing a match: the second repeat
// distance often continues the data there (a record with one field changed, say), and
// such matches cost a repeat code and no search.
#pragma once

#include <cstdint>

#include "pack/block/match_length.h"
#include "pack/block/sequence_store.h"

namespace drux::pack {

// A repeat distance pays from this many equal bytes. No fast finder stores a shorter
// match either, which bounds how many sequences a block can hold.
inline constexpr std::uint32_t kRepeatMin = 4;

// Stores, back to back from `ip` while ip < limit, every match the second repeat
// distance gives (at least 4 bytes, none past blockEnd), and returns where they end:
// the new anchor. `index(p)` sees each match's start first, so that the finder can
// record the position.
template <class Sink, class IndexPosition>
[[gnu::always_inline]] inline const std::uint8_t* storeSecondRepeatRuns(Sink& out, RepeatOffsets& reps,
                                                                        const std::uint8_t* base,
                                                                        const std::uint8_t* ip,
                                                                        const std::uint8_t* limit,
                                                                        const std::uint8_t* blockEnd,
                                                                        IndexPosition index) {
  while (ip < limit) {
    const std::uint32_t rep2 = reps[1];
    if (rep2 > static_cast<std::uint32_t>(ip - base) || read32(ip) != read32(ip - rep2)) break;
    const std::uint32_t length = kRepeatMin + forwardMatchLength(ip + kRepeatMin, ip + kRepeatMin - rep2, blockEnd);
    index(ip);
    storeSequenceOnly(out, reps, 0, rep2, length);
    ip += length;
  }
  return ip;
}

}  // namespace drux::pack
