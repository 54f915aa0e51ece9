// The fast finders, each compiled four times over: with its level's table sizes as
// constants (the tables of a full frame) or read from the state (any other size), and each
// of those plainly and, on x86, for processors with BMI1 + BMI2, whose shifts by a table's
// log take one instruction instead of three. The bytes found are the same in every variant.
#pragma once

#include <cstdint>

#include "common/cpu_variants.h"
#include "pack/block/block_parser.h"
#include "pack/block/processor_variant.h"

namespace drux::pack {

// Finder names a finder: Finder::body<kShortLog, kLongLog> is its always-inlined loop over
// a block (0 for a log read from the state), Finder::kShortLog and Finder::kLongLog the
// logs of its level's tables on a full frame.
template <class Finder, unsigned kShortLog, unsigned kLongLog>
[[gnu::noinline]] void runFinderGeneric(ParserState& state, const std::uint8_t* blockStart,
                                        const std::uint8_t* blockEnd, RepeatOffsets& reps, SequenceStore& out) {
  Finder::template body<kShortLog, kLongLog>(state, blockStart, blockEnd, reps, out);
}

#if DRUX_HAVE_BMI2_VARIANT
template <class Finder, unsigned kShortLog, unsigned kLongLog>
[[gnu::noinline, gnu::target("bmi,bmi2")]] void runFinderBmi2(ParserState& state, const std::uint8_t* blockStart,
                                                              const std::uint8_t* blockEnd, RepeatOffsets& reps,
                                                              SequenceStore& out) {
  Finder::template body<kShortLog, kLongLog>(state, blockStart, blockEnd, reps, out);
}
#endif

// Runs the variant that fits the processor and the tables: fullTables when the state's
// tables have the sizes Finder::kShortLog and Finder::kLongLog stand for.
template <class Finder>
void runFinder(bool fullTables, ParserState& state, const std::uint8_t* blockStart, const std::uint8_t* blockEnd,
               RepeatOffsets& reps, SequenceStore& out) {
  constexpr unsigned kShort = Finder::kShortLog;
  constexpr unsigned kLong = Finder::kLongLog;
#if DRUX_HAVE_BMI2_VARIANT
  if (packWithBmi2()) {
    if (fullTables) return runFinderBmi2<Finder, kShort, kLong>(state, blockStart, blockEnd, reps, out);
    return runFinderBmi2<Finder, 0, 0>(state, blockStart, blockEnd, reps, out);
  }
#endif
  if (fullTables) return runFinderGeneric<Finder, kShort, kLong>(state, blockStart, blockEnd, reps, out);
  runFinderGeneric<Finder, 0, 0>(state, blockStart, blockEnd, reps, out);
}

}  // namespace drux::pack
