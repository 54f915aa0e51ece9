// What a block parser produces: the block's literals in order, and the sequences that
// interleave them with matches. Offsets are kept as offset values: 1 to 3 name a repeat
// offset, anything above 3 is the match distance plus 3.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "pack/block/default_init_construct.h"

namespace drux::pack {

inline constexpr std::uint32_t kRepeatOffsetCount = 3;
// Offset values up to this one name repeat offsets; above it, value = distance + 3.
inline constexpr std::uint32_t kRepeatOffsetValues = 3;

struct Sequence {
  std::uint32_t litLength;
  std::uint32_t matchLength;
  std::uint32_t offsetValue;
};

// An allocator whose vectors leave new elements of plain types uninitialized when they
// grow by resize: the fast finders size a block's lists for the most they can hold and
// write through a pointer, and gathering the literals overwrites every byte it makes
// room for, so clearing them first would be wasted stores.
template <class T>
struct UninitializedAllocator : std::allocator<T>, DefaultInitConstruct {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
};

using SequenceList = std::vector<Sequence, UninitializedAllocator<Sequence>>;

struct SequenceStore {
  // Every literal of the block, trailing ones included.
  std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>> literals;
  SequenceList sequences;
};

// Where the fast finders write a block's sequences: room for the most the block can hold,
// made once (without clearing it), so that a sequence is one store and no growth test.
struct SequenceWriter {
  Sequence* next;

  // Makes the room: every sequence covers at least minMatch bytes of the block.
  static SequenceWriter open(SequenceStore& store, std::size_t blockSize, std::uint32_t minMatch) {
    store.sequences.resize(blockSize / minMatch + 1);
    return SequenceWriter{store.sequences.data()};
  }
  // Cuts the list to the sequences written.
  void close(SequenceStore& store) const {
    assert(next <= store.sequences.data() + store.sequences.size());
    store.sequences.resize(static_cast<std::size_t>(next - store.sequences.data()));
  }
};

// The three most recent match distances, most recent first, kept exactly as the decoder
// keeps them so that repeat codes name the same distance on both sides.
using RepeatOffsets = std::array<std::uint32_t, kRepeatOffsetCount>;
inline constexpr RepeatOffsets kInitialRepeatOffsets = {1, 4, 8};

// The helpers below run for every sequence, and the match finders ask for repeat
// distances at every position: they are inline.

// The offset value that names `distance` after `litLength` literals: a repeat code when
// the history allows one, the plain distance + 3 otherwise.
inline std::uint32_t offsetValueFor(const RepeatOffsets& reps, std::uint32_t distance, std::uint32_t litLength) {
  if (litLength > 0) {
    if (distance == reps[0]) return 1;
    if (distance == reps[1]) return 2;
    if (distance == reps[2]) return 3;
  } else {
    // After no literals, repeating the last distance would be the same match extended,
    // so the codes shift: rep2, rep3, then rep1 - 1.
    if (distance == reps[1]) return 1;
    if (distance == reps[2]) return 2;
    if (reps[0] > 1 && distance == reps[0] - 1) return 3;
  }
  return distance + kRepeatOffsetValues;
}

// The distance an offset value names, given the history before the sequence (0 for a
// repeat code that names no valid distance).
inline std::uint32_t distanceFor(const RepeatOffsets& reps, std::uint32_t offsetValue, std::uint32_t litLength) {
  if (offsetValue > kRepeatOffsetValues) return offsetValue - kRepeatOffsetValues;
  const std::uint32_t index = offsetValue - 1 + (litLength == 0 ? 1u : 0u);
  if (index == kRepeatOffsetCount) return reps[0] - 1;
  return reps[index];
}

// Moves the history on past one sequence, with the decoder's rules.
inline void updateRepeatOffsets(RepeatOffsets& reps, std::uint32_t offsetValue, std::uint32_t litLength) {
  const std::uint32_t distance = distanceFor(reps, offsetValue, litLength);
  if (offsetValue > kRepeatOffsetValues) {
    reps[2] = reps[1];
    reps[1] = reps[0];
    reps[0] = distance;
    return;
  }
  const std::uint32_t index = offsetValue - 1 + (litLength == 0 ? 1u : 0u);
  if (index == 0) return;  // the most recent distance again: nothing moves
  if (index != 1) reps[2] = reps[1];
  reps[1] = reps[0];
  reps[0] = distance;
}

// Appends `litLength` literals from `literals` and one sequence naming a match of
// `matchLength` bytes at `distance`, and moves the history on.
[[gnu::always_inline]] inline void storeSequence(SequenceStore& store, RepeatOffsets& reps,
                                                 const std::uint8_t* literals, std::uint32_t litLength,
                                                 std::uint32_t distance, std::uint32_t matchLength) {
  store.literals.insert(store.literals.end(), literals, literals + litLength);
  const std::uint32_t offsetValue = offsetValueFor(reps, distance, litLength);
  store.sequences.push_back(Sequence{litLength, matchLength, offsetValue});
  updateRepeatOffsets(reps, offsetValue, litLength);
}

// As storeSequence, without the literals: for finders that gather them all at once at
// the end of the block (gatherLiterals), rather than in a call per sequence: into the
// store, or through a SequenceWriter on it. Two overloads, not a template over the sink:
// with the template, g++ 12 compiled the fast lazy finder without any of its prefetches.
[[gnu::always_inline]] inline void storeSequenceOnly(SequenceStore& store, RepeatOffsets& reps,
                                                     std::uint32_t litLength, std::uint32_t distance,
                                                     std::uint32_t matchLength) {
  const std::uint32_t offsetValue = offsetValueFor(reps, distance, litLength);
  store.sequences.push_back(Sequence{litLength, matchLength, offsetValue});
  updateRepeatOffsets(reps, offsetValue, litLength);
}
[[gnu::always_inline]] inline void storeSequenceOnly(SequenceWriter& writer, RepeatOffsets& reps,
                                                     std::uint32_t litLength, std::uint32_t distance,
                                                     std::uint32_t matchLength) {
  const std::uint32_t offsetValue = offsetValueFor(reps, distance, litLength);
  *writer.next++ = Sequence{litLength, matchLength, offsetValue};
  updateRepeatOffsets(reps, offsetValue, litLength);
}

// Fills store.literals with the literals of the block [blockStart, blockEnd) that the
// sequences stored by storeSequenceOnly leave between their matches, the block's tail
// included. Most runs are short: they are copied 16 bytes at a time into room made
// once, without a call or a growth test each.
inline void gatherLiterals(SequenceStore& store, const std::uint8_t* blockStart, const std::uint8_t* blockEnd) {
  constexpr std::size_t kChunk = 16;
  // A block's matches cover less than 2^32 bytes. Summed in 32 bits, the loop stays plain
  // scalar code: in 64 bits the compiler vectorizes it through stack stores that the
  // vector loads then wait on.
  std::uint32_t matched = 0;
  for (const Sequence& s : store.sequences) matched += s.matchLength;
  const std::size_t total = static_cast<std::size_t>(blockEnd - blockStart) - matched;
  store.literals.resize(total + kChunk);
  std::uint8_t* to = store.literals.data();
  const std::uint8_t* from = blockStart;
  for (const Sequence& s : store.sequences) {
    const std::uint32_t n = s.litLength;
    if (n <= kChunk && from + kChunk <= blockEnd) {
      std::memcpy(to, from, kChunk);
    } else {
      std::memcpy(to, from, n);
    }
    to += n;
    from += n + s.matchLength;
  }
  std::memcpy(to, from, static_cast<std::size_t>(blockEnd - from));
  store.literals.resize(total);
}

// Appends literals that no sequence carries (the block's tail).
inline void storeLastLiterals(SequenceStore& store, const std::uint8_t* literals, std::size_t count) {
  store.literals.insert(store.literals.end(), literals, literals + count);
}

}  // namespace drux::pack
