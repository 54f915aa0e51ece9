// What a block parser produces: the block's literals in order, and the sequences that
// interleave them with matches. Offsets are kept as offset values: 1 to 3 name a repeat
// offset, anything above 3 is the match distance plus 3.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace drux::pack {

inline constexpr std::uint32_t kRepeatOffsetCount = 3;
// Offset values up to this one name repeat offsets; above it, value = distance + 3.
inline constexpr std::uint32_t kRepeatOffsetValues = 3;

struct Sequence {
  std::uint32_t litLength;
  std::uint32_t matchLength;
  std::uint32_t offsetValue;
};

struct SequenceStore {
  std::vector<std::uint8_t> literals;  // every literal of the block, trailing ones included
  std::vector<Sequence> sequences;
};

// The three most recent match distances, most recent first, kept exactly as the decoder
// keeps them so that repeat codes name the same distance on both sides.
using RepeatOffsets = std::array<std::uint32_t, kRepeatOffsetCount>;
inline constexpr RepeatOffsets kInitialRepeatOffsets = {1, 4, 8};

// The offset value that names `distance` after `litLength` literals: a repeat code when
// the history allows one, the plain distance + 3 otherwise.
std::uint32_t offsetValueFor(const RepeatOffsets& reps, std::uint32_t distance, std::uint32_t litLength);

// The distance an offset value names, given the history before the sequence (0 for a
// repeat code that names no valid distance).
std::uint32_t distanceFor(const RepeatOffsets& reps, std::uint32_t offsetValue, std::uint32_t litLength);

// Moves the history on past one sequence, with the decoder's rules.
void updateRepeatOffsets(RepeatOffsets& reps, std::uint32_t offsetValue, std::uint32_t litLength);

// Appends `litLength` literals from `literals` and one sequence naming a match of
// `matchLength` bytes at `distance`, and moves the history on.
void storeSequence(SequenceStore& store, RepeatOffsets& reps, const std::uint8_t* literals,
                   std::uint32_t litLength, std::uint32_t distance, std::uint32_t matchLength);

// Appends literals that no sequence carries (the block's tail).
void storeLastLiterals(SequenceStore& store, const std::uint8_t* literals, std::size_t count);

}  // namespace drux::pack
