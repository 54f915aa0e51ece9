// Executing one sequence: copy its literals to the output, then copy its match from
// earlier output. The fast path copies in chunks when both ends are far away; everything
// near an end goes to the careful DRUX_execSequenceEnd, which copies exactly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block/sequence_copy.h"
#include "segment_stream/decode_result.h"
#include "segment_stream/decoding_context.h"

namespace drux {

struct Sequence {
  std::size_t litLength;
  std::size_t matchLength;
  std::size_t offset;  // distance back from the end of the sequence's literals; 0 is invalid
};

// The moving parts of executing a block's sequences.
struct SequenceExecState {
  std::uint8_t* op;                    // next output byte
  std::uint8_t* oend;                  // the block may not write at or past this
  const std::uint8_t* litPtr;          // next literal
  const std::uint8_t* litEnd;          // end of the literals being read
  const std::uint8_t* historyStart;    // matches may reach back to here, no further
  const std::uint8_t* secondLiterals;  // split literals: the part in literalBuffer
  std::size_t secondLiteralCount;
  bool litInOutput;  // split literals: the part being read lies in the output, ahead of op
};

// Sets up execution over the literals that DRUX_decodeLiteralsBlock placed.
SequenceExecState DRUX_startSequenceExecution(const DecodingContext* dctx, std::uint8_t* dst,
                                               std::size_t dstCapacity);

// Executes one sequence exactly, with every test in order: the room left (dstSizeTooSmall),
// the literals left (corruptionDetected), output running into unread split literals
// (dstSizeTooSmall), the offset against the history (corruptionDetected). Switches to
// the second part of split literals when the sequence's literals cross into it.
DecodeResult DRUX_execSequenceEnd(SequenceExecState* state, Sequence seq);

// Appends the literals left after the last sequence; dstSizeTooSmall if they do not fit.
DecodeResult DRUX_appendRemainingLiterals(SequenceExecState* state);

// Hands a sequence to DRUX_execSequenceEnd through a copy of the state. The hot loop's
// own state then never has its address taken by a call, so the compiler keeps its fields
// in registers instead of reloading them after every byte store (a byte store may alias
// anything whose address has escaped).
[[gnu::noinline]] inline DecodeResult execSequenceCarefully(SequenceExecState* state, const Sequence& seq) {
  SequenceExecState careful = *state;
  const DecodeResult result = DRUX_execSequenceEnd(&careful, seq);
  *state = careful;
  return result;
}

inline DecodeResult appendRemainingLiterals(SequenceExecState* state) {
  SequenceExecState last = *state;
  const DecodeResult result = DRUX_appendRemainingLiterals(&last);
  *state = last;
  return result;
}

// The hot path. kSplit: literals may lie in the output ahead of op, and the output must
// not run into those not yet read.
template <bool kSplit>
DRUX_FORCE_INLINE DecodeResult execSequence(SequenceExecState* state, const Sequence& seq) {
  std::uint8_t* const op = state->op;
  const std::uint8_t* const litPtr = state->litPtr;
  const std::size_t sequenceLength = seq.litLength + seq.matchLength;
  const std::size_t litLeft = static_cast<std::size_t>(state->litEnd - litPtr);
  // How far the sequence may write, copy overshoot included. Split literals ahead of op
  // end the output at the first literal this sequence does not read.
  std::size_t writeRoom = static_cast<std::size_t>(state->oend - op);
  if (kSplit && state->litInOutput) writeRoom = static_cast<std::size_t>(litPtr - op) + seq.litLength;

  // Literal reads overshoot by less than a chunk, which every literal store allows for.
  if (seq.litLength > litLeft || sequenceLength + kWildcopyOverlength > writeRoom) [[unlikely]] {
    return execSequenceCarefully(state, seq);
  }

  copy16(op, litPtr);
  if (seq.litLength > kCopyChunk) wildcopy16(op + kCopyChunk, litPtr + kCopyChunk, seq.litLength - kCopyChunk);
  std::uint8_t* const oLitEnd = op + seq.litLength;
  state->litPtr = litPtr + seq.litLength;

  // offset - 1 wraps for offset 0, which the repeat rules may produce and which is invalid.
  if (seq.offset - 1 >= static_cast<std::size_t>(oLitEnd - state->historyStart)) [[unlikely]] {
    return makeError(ErrorCode::corruptionDetected);
  }
  const std::uint8_t* const match = oLitEnd - seq.offset;
  if (seq.offset >= kCopyChunk) {
    wildcopy16(oLitEnd, match, seq.matchLength);
  } else {
    const std::uint8_t* const rest = copyFirstShortOffsetChunk(oLitEnd, match, seq.offset);
    if (seq.matchLength > kShortOffsetChunk) {
      wildcopy8(oLitEnd + kShortOffsetChunk, rest, seq.matchLength - kShortOffsetChunk);
    }
  }
  state->op = op + sequenceLength;
  return sequenceLength;
}

}  // namespace drux
