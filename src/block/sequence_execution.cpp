#include "block/sequence_execution.h"

#include <cstring>

namespace drux {

SequenceExecState DRUX_startSequenceExecution(const DecodingContext* dctx, std::uint8_t* dst,
                                               std::size_t dstCapacity) {
  SequenceExecState state{};
  state.op = dst;
  // Literals stored in the output beyond the block's reach end the block's output.
  // Without a destination (a block with no sequences and no literals) there is no room,
  // whatever the capacity says: offsetting a null pointer is undefined.
  if (dst == nullptr) {
    state.oend = dst;
  } else {
    state.oend = dctx->literalPlacement == LiteralPlacement::inOutput
                     ? dst + static_cast<std::size_t>(dctx->literals - dst)
                     : dst + dstCapacity;
  }
  state.litPtr = dctx->literals;
  state.litEnd = dctx->literalsEnd;
  state.litInOutput = dctx->literalPlacement == LiteralPlacement::split;
  state.secondLiterals = dctx->literalBuffer;
  state.secondLiteralCount = state.litInOutput ? kLiteralBufferSize : 0;
  // A history that starts after the output position would let offsets reach past the
  // buffer's start; the frame layer never sets one, and this keeps it that way.
  const auto history = reinterpret_cast<std::uintptr_t>(dctx->historyStart);
  const bool historyUsable = dctx->historyStart != nullptr && history <= reinterpret_cast<std::uintptr_t>(dst);
  state.historyStart = historyUsable ? dctx->historyStart : dst;
  return state;
}

namespace {

// Moves the rest of the literals stored in the output to op and continues with the
// part in literalBuffer.
DecodeResult switchToSecondLiterals(SequenceExecState* state) {
  const std::size_t rest = static_cast<std::size_t>(state->litEnd - state->litPtr);
  if (rest > static_cast<std::size_t>(state->oend - state->op)) return makeError(ErrorCode::dstSizeTooSmall);
  // op never passes the unread literals, but it may meet them.
  if (rest > 0) std::memmove(state->op, state->litPtr, rest);
  state->op += rest;
  state->litPtr = state->secondLiterals;
  state->litEnd = state->secondLiterals + state->secondLiteralCount;
  state->litInOutput = false;
  return rest;
}

}  // namespace

DecodeResult DRUX_execSequenceEnd(SequenceExecState* state, Sequence seq) {
  const std::size_t litLeft = static_cast<std::size_t>(state->litEnd - state->litPtr);
  std::size_t moved = 0;
  if (state->litInOutput && seq.litLength > litLeft) {
    // The literals cross from the output part into literalBuffer.
    const DecodeResult result = switchToSecondLiterals(state);
    DRUX_FORWARD_IF_ERROR(result);
    moved = result;
    seq.litLength -= moved;
  }

  std::uint8_t* op = state->op;
  const std::size_t sequenceLength = seq.litLength + seq.matchLength;
  if (sequenceLength > static_cast<std::size_t>(state->oend - op)) return makeError(ErrorCode::dstSizeTooSmall);
  if (seq.litLength > static_cast<std::size_t>(state->litEnd - state->litPtr)) {
    return makeError(ErrorCode::corruptionDetected);
  }
  if (state->litInOutput &&
      sequenceLength > static_cast<std::size_t>(state->litPtr - op) + seq.litLength) {
    return makeError(ErrorCode::dstSizeTooSmall);
  }

  if (seq.litLength > 0) std::memmove(op, state->litPtr, seq.litLength);
  op += seq.litLength;
  state->litPtr += seq.litLength;

  if (seq.offset - 1 >= static_cast<std::size_t>(op - state->historyStart)) {
    return makeError(ErrorCode::corruptionDetected);
  }
  const std::uint8_t* match = op - seq.offset;
  if (seq.offset >= seq.matchLength) {
    std::memcpy(op, match, seq.matchLength);
  } else {
    // The match overlaps its own output: byte by byte repeats the pattern.
    for (std::size_t i = 0; i < seq.matchLength; ++i) op[i] = match[i];
  }
  state->op = op + seq.matchLength;
  return moved + sequenceLength;
}

DecodeResult DRUX_appendRemainingLiterals(SequenceExecState* state) {
  if (state->litInOutput) DRUX_FORWARD_IF_ERROR(switchToSecondLiterals(state));
  const std::size_t rest = static_cast<std::size_t>(state->litEnd - state->litPtr);
  if (rest > static_cast<std::size_t>(state->oend - state->op)) return makeError(ErrorCode::dstSizeTooSmall);
  if (rest > 0) std::memcpy(state->op, state->litPtr, rest);
  state->op += rest;
  state->litPtr += rest;
  return rest;
}

}  // namespace drux
