// The sequence decoding hot loop, written once and compiled once per processor variant
// (see sequence_decoding.cpp). Only that file includes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block/sequence_execution.h"
#include "entropy/bit_stream.h"
#include "entropy/sequence_codes.h"
#include "entropy/sequence_table.h"
#include "segment_stream/decode_result.h"
#include "segment_stream/decoding_context.h"

namespace drux {

// Bit budget of one sequence. A reload leaves at least 57 bits readable (it keeps fewer
// than 8 bits of its last byte consumed). A sequence reads its offset, match-length and
// literal-length extra bits, then its three state updates. When the extra bits together
// stay below kSequenceReloadBits, all of it fits after one reload; otherwise the container
// is reloaded after the offset bits and again after the match-length bits.
inline constexpr unsigned kBitsAfterReload = kBitContainerBits - 7;
inline constexpr unsigned kSequenceReloadBits = 31;
inline constexpr unsigned kStateUpdateBitsMax = kLLFSELog + kMLFSELog + kOffFSELog;
static_assert((kSequenceReloadBits - 1) + kStateUpdateBitsMax <= kBitsAfterReload);
static_assert(OF_bits[kMaxOff] <= kBitsAfterReload);
static_assert(ML_bits[kMaxML] <= kBitsAfterReload);
static_assert(LL_bits[kMaxLL] + kStateUpdateBitsMax <= kBitsAfterReload);
static_assert(kLLFSELog + kOffFSELog + kMLFSELog <= kBitContainerBits - 8);  // initial states

struct SequenceDecoderState {
  BitDStream bits;
  std::size_t llState;
  std::size_t mlState;
  std::size_t ofState;
  const SeqSymbol* llCells;
  const SeqSymbol* mlCells;
  const SeqSymbol* ofCells;
  std::size_t rep[3];  // repeat offsets, most recent first
};

// Opens the bit stream and reads the initial states (literal length, offset, match length).
DRUX_FORCE_INLINE DecodeResult startSequenceDecoding(DecodingContext* dctx, SequenceDecoderState* s,
                                                     const std::uint8_t* seqStart, std::size_t seqSize) {
  // From here on a later block of the frame may repeat these tables.
  dctx->sequenceTablesValid = true;
  if (seqSize == 0) return makeError(ErrorCode::corruptionDetected);
  if (isError(BIT_initDStream(&s->bits, seqStart, seqSize))) return makeError(ErrorCode::corruptionDetected);
  for (int i = 0; i < 3; ++i) s->rep[i] = dctx->repeatOffsets[i];
  s->llCells = dctx->llTable->cells;
  s->mlCells = dctx->mlTable->cells;
  s->ofCells = dctx->ofTable->cells;
  s->llState = static_cast<std::size_t>(BIT_readBits(&s->bits, dctx->llTable->tableLog));
  s->ofState = static_cast<std::size_t>(BIT_readBits(&s->bits, dctx->ofTable->tableLog));
  s->mlState = static_cast<std::size_t>(BIT_readBits(&s->bits, dctx->mlTable->tableLog));
  BIT_reloadDStream(&s->bits);
  return 0;
}

// The stream must end exactly after the last sequence; then the repeat offsets persist.
DRUX_FORCE_INLINE DecodeResult finishSequenceDecoding(DecodingContext* dctx, SequenceDecoderState* s) {
  BIT_reloadDStream(&s->bits);
  if (!BIT_endOfDStream(&s->bits)) return makeError(ErrorCode::corruptionDetected);
  // Every repeat offset is one that has executed, so it fits the 32-bit field.
  for (int i = 0; i < 3; ++i) dctx->repeatOffsets[i] = static_cast<std::uint32_t>(s->rep[i]);
  return 0;
}

DRUX_FORCE_INLINE std::size_t updateState(const SeqSymbol& cell, BitDStream* bits) {
  return cell.nextState + static_cast<std::size_t>(BIT_readBits(bits, cell.nbBits));
}

DRUX_FORCE_INLINE Sequence decodeSequence(SequenceDecoderState* s, bool isLast) {
  const SeqSymbol llCell = s->llCells[s->llState];
  const SeqSymbol mlCell = s->mlCells[s->mlState];
  const SeqSymbol ofCell = s->ofCells[s->ofState];
  const unsigned ofBits = ofCell.nbAdditionalBits;
  const unsigned totalBits = llCell.nbAdditionalBits + mlCell.nbAdditionalBits + ofBits;
  // The offset code equals its count of extra bits; 0 and 1 name repeat offsets, and a
  // literal length of 0 shifts which one (judged on the baseline: codes with extra bits
  // have baselines of 16 and more).
  const std::size_t litLengthIsZero = llCell.baseValue == 0 ? 1 : 0;

  Sequence seq;
  if (ofBits > 1) {
    seq.offset = ofCell.baseValue + static_cast<std::size_t>(BIT_readBits(&s->bits, ofBits));
    s->rep[2] = s->rep[1];
    s->rep[1] = s->rep[0];
    s->rep[0] = seq.offset;
  } else if (ofBits == 0) {
    if (litLengthIsZero) {
      seq.offset = s->rep[1];
      s->rep[1] = s->rep[0];
      s->rep[0] = seq.offset;
    } else {
      seq.offset = s->rep[0];
    }
  } else {
    const std::size_t index = ofCell.baseValue + static_cast<std::size_t>(BIT_readBits(&s->bits, 1)) +
                              litLengthIsZero;
    // rep1 - 1 may be 0: execution refuses it as an offset beyond the history.
    seq.offset = index == 3 ? s->rep[0] - 1 : s->rep[index];
    if (index != 1) s->rep[2] = s->rep[1];
    s->rep[1] = s->rep[0];
    s->rep[0] = seq.offset;
  }
  if (totalBits >= kSequenceReloadBits) BIT_reloadDStream(&s->bits);

  seq.matchLength = mlCell.baseValue + static_cast<std::size_t>(BIT_readBits(&s->bits, mlCell.nbAdditionalBits));
  if (totalBits >= kSequenceReloadBits) BIT_reloadDStream(&s->bits);

  seq.litLength = llCell.baseValue + static_cast<std::size_t>(BIT_readBits(&s->bits, llCell.nbAdditionalBits));

  if (!isLast) {
    s->llState = updateState(llCell, &s->bits);
    s->mlState = updateState(mlCell, &s->bits);
    s->ofState = updateState(ofCell, &s->bits);
    BIT_reloadDStream(&s->bits);
  }
  return seq;
}

// Plain and split variants: one sequence decoded, one executed.
template <bool kSplit>
DRUX_FORCE_INLINE DecodeResult decompressSequencesBody(DecodingContext* dctx, std::uint8_t* dst,
                                                       std::size_t dstCapacity, const std::uint8_t* seqStart,
                                                       std::size_t seqSize, int nbSeq) {
  SequenceExecState exec = DRUX_startSequenceExecution(dctx, dst, dstCapacity);
  if (nbSeq > 0) {
    SequenceDecoderState s;
    DRUX_FORWARD_IF_ERROR(startSequenceDecoding(dctx, &s, seqStart, seqSize));
    for (int i = 0; i < nbSeq; ++i) {
      const Sequence seq = decodeSequence(&s, i + 1 == nbSeq);
      DRUX_FORWARD_IF_ERROR(execSequence<kSplit>(&exec, seq));
    }
    DRUX_FORWARD_IF_ERROR(finishSequenceDecoding(dctx, &s));
  }
  DRUX_FORWARD_IF_ERROR(DRUX_appendRemainingLiterals(&exec));
  return static_cast<std::size_t>(exec.op - dst);
}

// Touches the match a decoded sequence will copy, reckoned from where the output will be
// by then. Prefetching never faults, so a wild offset only wastes the hint; the address
// is computed on integers so that it is never an invalid pointer.
DRUX_FORCE_INLINE void prefetchMatch(std::uintptr_t* position, const Sequence& seq) {
  *position += seq.litLength;
  const std::uintptr_t match = *position - seq.offset;
  __builtin_prefetch(reinterpret_cast<const void*>(match));
  __builtin_prefetch(reinterpret_cast<const void*>(match + kPrefetchSpan));
  *position += seq.matchLength;
}

// Prefetching variant: sequence i is decoded while sequence i - kPrefetchDistance executes.
// Decoding never fails, so running ahead changes neither the output nor the first error;
// the end of the stream is still checked after the last execution.
template <bool kSplit>
DRUX_FORCE_INLINE DecodeResult decompressSequencesLongBody(DecodingContext* dctx, std::uint8_t* dst,
                                                           std::size_t dstCapacity, const std::uint8_t* seqStart,
                                                           std::size_t seqSize, int nbSeq) {
  static_assert((kPrefetchDistance & (kPrefetchDistance - 1)) == 0, "ring index uses a mask");
  constexpr int kRingMask = kPrefetchDistance - 1;
  SequenceExecState exec = DRUX_startSequenceExecution(dctx, dst, dstCapacity);
  if (nbSeq > 0) {
    SequenceDecoderState s;
    DRUX_FORWARD_IF_ERROR(startSequenceDecoding(dctx, &s, seqStart, seqSize));
    Sequence ring[kPrefetchDistance];
    std::uintptr_t prefetchPosition = reinterpret_cast<std::uintptr_t>(dst);
    const int ahead = nbSeq < kPrefetchDistance ? nbSeq : kPrefetchDistance;
    int i = 0;
    for (; i < ahead; ++i) {
      ring[i] = decodeSequence(&s, i + 1 == nbSeq);
      prefetchMatch(&prefetchPosition, ring[i]);
    }
    for (; i < nbSeq; ++i) {
      const Sequence next = decodeSequence(&s, i + 1 == nbSeq);
      prefetchMatch(&prefetchPosition, next);
      DRUX_FORWARD_IF_ERROR(execSequence<kSplit>(&exec, ring[i & kRingMask]));
      ring[i & kRingMask] = next;
    }
    for (i = nbSeq - ahead; i < nbSeq; ++i) DRUX_FORWARD_IF_ERROR(execSequence<kSplit>(&exec, ring[i & kRingMask]));
    DRUX_FORWARD_IF_ERROR(finishSequenceDecoding(dctx, &s));
  }
  DRUX_FORWARD_IF_ERROR(DRUX_appendRemainingLiterals(&exec));
  return static_cast<std::size_t>(exec.op - dst);
}

}  // namespace drux
