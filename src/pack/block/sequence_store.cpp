/*
 * Names each match's distance through the three latest distances where it can, and keeps that
 * history in step. storeSequence takes the offset value from the history as it stood before the
 * match and only then moves it on; storeLastLiterals adds the literals left after the last match.
 */
#include "pack/block/sequence_store.h"

namespace drux::pack {

std::uint32_t offsetValueFor(const RepeatOffsets& reps, std::uint32_t distance, std::uint32_t litLength) {
  if (litLength > 0) {
    if (distance == reps[0]) return 1;
    if (distance == reps[1]) return 2;
    if (distance == reps[2]) return 3;
  } else {
    // After no literals, repeating the last distance would be the same match extended,
    // so the codes shift: rep2, rep3, then rep1 - 1.
    if (distance == reps[1]) return 1;
    if (distance == reps[2]) return 2;
    // With reps[0] at 1, code 3 would name distance 0, which is no match.
    if (reps[0] > 1 && distance == reps[0] - 1) return 3;
  }
  return distance + kRepeatOffsetValues;
}

std::uint32_t distanceFor(const RepeatOffsets& reps, std::uint32_t offsetValue, std::uint32_t litLength) {
  if (offsetValue > kRepeatOffsetValues) return offsetValue - kRepeatOffsetValues;
  // After no literals, value 1 gives index 1, and value 3 gives index 3, past the array, which
  // stands for reps[0] - 1.
  const std::uint32_t index = offsetValue - 1 + (litLength == 0 ? 1u : 0u);
  if (index == kRepeatOffsetCount) return reps[0] - 1;
  return reps[index];
}

void updateRepeatOffsets(RepeatOffsets& reps, std::uint32_t offsetValue, std::uint32_t litLength) {
  // Resolved first, because the moves below overwrite the entries it reads.
  const std::uint32_t distance = distanceFor(reps, offsetValue, litLength);
  if (offsetValue > kRepeatOffsetValues) {
    reps[2] = reps[1];
    reps[1] = reps[0];
    reps[0] = distance;
    return;
  }
  const std::uint32_t index = offsetValue - 1 + (litLength == 0 ? 1u : 0u);
  if (index == 0) return;  // the most recent distance again: nothing moves
  // Index 1 only swaps the first two: after literals, {10, 20, 30} becomes {20, 10, 30} with value
  // 2, but {30, 10, 20} with value 3.
  if (index != 1) reps[2] = reps[1];
  reps[1] = reps[0];
  reps[0] = distance;
}

void storeSequence(SequenceStore& store, RepeatOffsets& reps, const std::uint8_t* literals,
                   std::uint32_t litLength, std::uint32_t distance, std::uint32_t matchLength) {
  store.literals.insert(store.literals.end(), literals, literals + litLength);
  const std::uint32_t offsetValue = offsetValueFor(reps, distance, litLength);
  store.sequences.push_back(Sequence{litLength, matchLength, offsetValue});
  updateRepeatOffsets(reps, offsetValue, litLength);
}

void storeLastLiterals(SequenceStore& store, const std::uint8_t* literals, std::size_t count) {
  store.literals.insert(store.literals.end(), literals, literals + count);
}

}  // namespace drux::pack
