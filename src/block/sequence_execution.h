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

// Hands a sequence to DRUX_execSequenceEnd through a copy of the state. The address the
// call takes is the copy's, never that of the hot loop's own state, so the compiler keeps
// that state's fields in registers instead of in memory, where every byte store (which
// may alias anything whose address has escaped) would force them to be reloaded.
DRUX_FORCE_INLINE DecodeResult execSequenceCarefully(SequenceExecState* state, Sequence seq) {
  SequenceExecState careful = *state;
  const DecodeResult result = DRUX_execSequenceEnd(&careful, seq);
  *state = careful;
  return result;
}

DRUX_FORCE_INLINE DecodeResult appendRemainingLiterals(SequenceExecState* state) {
  SequenceExecState last = *state;
  const DecodeResult result = DRUX_appendRemainingLiterals(&last);
  *state = last;
  return result;
}

// The hot path: returns 0 or an error. Only the rare paths can fail, so once inlined the
// caller's error test vanishes from the common one. kSplit: literals may lie in the output
// ahead of op, and the output must not run into those not yet read.
template <bool kSplit>
DRUX_FORCE_INLINE DecodeResult execSequence(SequenceExecState* state, const Sequence& seq) {
  std::uint8_t* const op = state->op;
  const std::uint8_t* const litPtr = state->litPtr;
  const std::size_t sequenceLength = seq.litLength + seq.matchLength;
  // The limits are compared as addresses: the lengths are far too small to wrap them, and
  // each end is needed anyway to advance the pointers.
  const std::uintptr_t litEndAfter = reinterpret_cast<std::uintptr_t>(litPtr) + seq.litLength;
  const std::uintptr_t writeEnd = reinterpret_cast<std::uintptr_t>(op) + sequenceLength + kWildcopyOverlength;
  // How far the sequence may write, copy overshoot included. Split literals ahead of op
  // end the output at the first literal this sequence does not read.
  std::uintptr_t writeLimit = reinterpret_cast<std::uintptr_t>(state->oend);
  if (kSplit && state->litInOutput) writeLimit = litEndAfter;

  // Literal reads overshoot by less than a chunk, which every literal store allows for.
  if (litEndAfter > reinterpret_cast<std::uintptr_t>(state->litEnd) || writeEnd > writeLimit) [[unlikely]] {
    const DecodeResult result = execSequenceCarefully(state, seq);
    return isError(result) ? result : 0;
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
    // Two chunks go without a test: on the test corpus a test after one chunk (85 % of
    // matches fit it) mispredicts far more often than one after two (96 % fit them). The
    // second chunk reads what the first just wrote when the offset is below 32, which
    // is correct for an offset of 16 or more.
    copy16(oLitEnd, match);
    copy16(oLitEnd + kCopyChunk, match + kCopyChunk);
    if (seq.matchLength > kMatchChunks) {
      wildcopy16(oLitEnd + kMatchChunks, match + kMatchChunks, seq.matchLength - kMatchChunks);
    }
  } else {
    const std::uint8_t* const rest = copyFirstShortOffsetChunk(oLitEnd, match, seq.offset);
    if (seq.matchLength > kShortOffsetChunk) {
      wildcopy8(oLitEnd + kShortOffsetChunk, rest, seq.matchLength - kShortOffsetChunk);
    }
  }
  state->op = op + sequenceLength;
  return 0;
}

}  // namespace drux
