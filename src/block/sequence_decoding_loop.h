// The sequence decoding hot loop, written once and compiled once per processor variant
// (see sequence_decoding.cpp). Only that file includes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block/sequence_bit_reader.h"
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

// The most a sequence can move the reader back: all its bits, plus the bits of the last
// byte a reload left partly consumed.
inline constexpr unsigned kSequenceBitsMax = OF_bits[kMaxOff] + ML_bits[kMaxML] + LL_bits[kMaxLL] + kStateUpdateBitsMax;
inline constexpr std::size_t kSequenceBytesMax = (kSequenceBitsMax + 7) / 8 + 1;

struct SequenceDecoderState {
  SequenceBitReader bits;
  std::size_t llState;
  std::size_t mlState;
  std::size_t ofState;
  // The three tables, all reached from this one address at fixed distances, so that they
  // take one register in the loop rather than three.
  const DecodingContext* tables;
  // Repeat offsets, most recent first: three scalars rather than an array, so that they
  // stay in registers.
  std::size_t rep0;
  std::size_t rep1;
  std::size_t rep2;
};

// Opens the bit stream and reads the initial states (literal length, offset, match length).
DRUX_FORCE_INLINE DecodeResult startSequenceDecoding(DecodingContext* dctx, SequenceDecoderState* s,
                                                     const std::uint8_t* seqStart, std::size_t seqSize) {
  // From here on a later block of the frame may repeat these tables.
  dctx->sequenceTablesValid = true;
  if (seqSize == 0) return makeError(ErrorCode::corruptionDetected);
  BitDStream stream;
  if (isError(BIT_initDStream(&stream, seqStart, seqSize))) return makeError(ErrorCode::corruptionDetected);
  s->rep0 = dctx->repeatOffsets[0];
  s->rep1 = dctx->repeatOffsets[1];
  s->rep2 = dctx->repeatOffsets[2];
  s->tables = dctx;
  s->llState = static_cast<std::size_t>(BIT_readBits(&stream, dctx->llTable.tableLog));
  s->ofState = static_cast<std::size_t>(BIT_readBits(&stream, dctx->ofTable.tableLog));
  s->mlState = static_cast<std::size_t>(BIT_readBits(&stream, dctx->mlTable.tableLog));
  BIT_reloadDStream(&stream);
  s->bits = toSequenceBits(stream);
  return 0;
}

// The stream must end exactly after the last sequence; then the repeat offsets persist.
DRUX_FORCE_INLINE DecodeResult finishSequenceDecoding(DecodingContext* dctx, SequenceDecoderState* s) {
  BitDStream stream = toBitDStream(s->bits);
  BIT_reloadDStream(&stream);
  if (!BIT_endOfDStream(&stream)) return makeError(ErrorCode::corruptionDetected);
  // Every repeat offset is one that has executed, so it fits the 32-bit field.
  dctx->repeatOffsets[0] = static_cast<std::uint32_t>(s->rep0);
  dctx->repeatOffsets[1] = static_cast<std::uint32_t>(s->rep1);
  dctx->repeatOffsets[2] = static_cast<std::uint32_t>(s->rep2);
  return 0;
}

// The three extra-bit values of a sequence, offset first as they lie in the stream.
struct ExtraBits {
  std::size_t offset;
  std::size_t matchLength;
  std::size_t litLength;
};

// Too many extra bits for one container load: reload between the fields. Rare, and kept
// out of line so that the common path's masks stay single instructions.
[[gnu::noinline]] inline ExtraBits readExtraBitsApart(SequenceBitReader* bits, unsigned ofBits, unsigned mlBits,
                                                      unsigned llBits) {
  ExtraBits extra;
  extra.offset = static_cast<std::size_t>(readSequenceBits(bits, ofBits));
  reloadSequenceBits(bits);
  extra.matchLength = static_cast<std::size_t>(readSequenceBits(bits, mlBits));
  reloadSequenceBits(bits);
  extra.litLength = static_cast<std::size_t>(readSequenceBits(bits, llBits));
  return extra;
}

DRUX_FORCE_INLINE ExtraBits readExtraBits(SequenceBitReader* bits, unsigned ofBits, unsigned mlBits, unsigned llBits) {
  const unsigned totalBits = ofBits + mlBits + llBits;
  if (totalBits >= kSequenceReloadBits) [[unlikely]] {
    // Through a copy, so that the loop's own reader never has its address taken and
    // stays in registers.
    SequenceBitReader apart = *bits;
    const ExtraBits extra = readExtraBitsApart(&apart, ofBits, mlBits, llBits);
    *bits = apart;
    return extra;
  }
  // One read for all three: they are adjacent, offset bits first.
  const std::uint64_t all = readSequenceBits(bits, totalBits);
  ExtraBits extra;
  extra.offset = static_cast<std::size_t>(all >> (mlBits + llBits));
  extra.matchLength = static_cast<std::size_t>(lowBits(all >> llBits, mlBits));
  extra.litLength = static_cast<std::size_t>(lowBits(all, llBits));
  return extra;
}

DRUX_FORCE_INLINE Sequence decodeSequenceFields(SequenceDecoderState* s) {
  const SeqSymbol llCell = s->tables->llTable.cells[s->llState];
  const SeqSymbol mlCell = s->tables->mlTable.cells[s->mlState];
  const SeqSymbol ofCell = s->tables->ofTable.cells[s->ofState];
  const unsigned ofBits = ofCell.nbAdditionalBits;
  const ExtraBits extra = readExtraBits(&s->bits, ofBits, mlCell.nbAdditionalBits, llCell.nbAdditionalBits);

  Sequence seq;
  if (ofBits > 1) {
    seq.offset = ofCell.baseValue + extra.offset;
    s->rep2 = s->rep1;
    s->rep1 = s->rep0;
    s->rep0 = seq.offset;
  } else {
    // Offset codes 0 and 1 name repeat offsets; a literal length of 0 shifts which one
    // (judged on the baseline: codes with extra bits have baselines of 16 and more).
    const std::size_t litLengthIsZero = llCell.baseValue == 0 ? 1 : 0;
    const std::size_t index = ofCell.baseValue + extra.offset + litLengthIsZero;
    if (index == 0) {
      seq.offset = s->rep0;
    } else {
      // rep1 - 1 may be 0: execution refuses it as an offset beyond the history.
      seq.offset = index == 1 ? s->rep1 : index == 2 ? s->rep2 : s->rep0 - 1;
      if (index != 1) s->rep2 = s->rep1;
      s->rep1 = s->rep0;
      s->rep0 = seq.offset;
    }
  }
  seq.matchLength = mlCell.baseValue + extra.matchLength;
  seq.litLength = llCell.baseValue + extra.litLength;
  return seq;
}

// Moves the three states on, in one read: literal length, match length, offset; then
// reloads. The cells are read again rather than kept from decodeSequenceFields: in the
// plain loop the sequence executes in between, its stores make the compiler load them
// afresh from the table, and so their fields need no registers (nor stack slots) while
// the sequence executes.
template <bool kFarFromStart = false>
DRUX_FORCE_INLINE void updateSequenceStates(SequenceDecoderState* s) {
  const SeqSymbol& llCell = s->tables->llTable.cells[s->llState];
  const SeqSymbol& mlCell = s->tables->mlTable.cells[s->mlState];
  const SeqSymbol& ofCell = s->tables->ofTable.cells[s->ofState];
  const unsigned mlOfBits = mlCell.nbBits + ofCell.nbBits;
  const std::uint64_t all = readSequenceBits(&s->bits, llCell.nbBits + mlOfBits);
  s->llState = llCell.nextState + static_cast<std::size_t>(all >> mlOfBits);
  s->mlState = mlCell.nextState + static_cast<std::size_t>(lowBits(all >> ofCell.nbBits, mlCell.nbBits));
  s->ofState = ofCell.nextState + static_cast<std::size_t>(lowBits(all, ofCell.nbBits));
  if (kFarFromStart) {
    reloadFarFromStart(&s->bits);
  } else {
    reloadAfterSequence(&s->bits);
  }
}

// How many sequences from here are sure to keep the reader a word from the stream's
// start, so that their reloads need no test.
DRUX_FORCE_INLINE int sequencesFarFromStart(const SequenceBitReader& bits, int wanted) {
  if (bits.ptr < bits.limitPtr) return 0;
  const std::size_t room = static_cast<std::size_t>(bits.ptr - bits.limitPtr) / kSequenceBytesMax;
  return room < static_cast<std::size_t>(wanted) ? static_cast<int>(room) : wanted;
}

// A whole sequence; the last one reads no state updates.
DRUX_FORCE_INLINE Sequence decodeSequence(SequenceDecoderState* s, bool isLast) {
  const Sequence seq = decodeSequenceFields(s);
  if (!isLast) updateSequenceStates(s);
  return seq;
}

// The execution state as a fresh local, apart from the object the out-of-line setup
// returns its result in, so that no address of it escapes.
DRUX_FORCE_INLINE SequenceExecState startSequenceExecution(const DecodingContext* dctx, std::uint8_t* dst,
                                                           std::size_t dstCapacity) {
  const SequenceExecState initial = DRUX_startSequenceExecution(dctx, dst, dstCapacity);
  return initial;
}

// Plain and split variants: one sequence decoded, one executed.
template <bool kSplit>
DRUX_FORCE_INLINE DecodeResult decompressSequencesBody(DecodingContext* dctx, std::uint8_t* dst,
                                                       std::size_t dstCapacity, const std::uint8_t* seqStart,
                                                       std::size_t seqSize, int nbSeq) {
  SequenceExecState exec = startSequenceExecution(dctx, dst, dstCapacity);
  if (nbSeq > 0) {
    SequenceDecoderState s;
    DRUX_FORWARD_IF_ERROR(startSequenceDecoding(dctx, &s, seqStart, seqSize));
    // The last sequence reads no state updates: decoding it apart keeps that test out
    // of the loop.
    // In batches whose reloads need no test; near the stream's start, one by one.
    int left = nbSeq - 1;
    while (left != 0) {
      int batch = sequencesFarFromStart(s.bits, left);
      if (batch == 0) {
        DRUX_FORWARD_IF_ERROR(execSequence<kSplit>(&exec, decodeSequenceFields(&s)));
        updateSequenceStates(&s);
        --left;
        continue;
      }
      left -= batch;
      for (; batch != 0; --batch) {
        DRUX_FORWARD_IF_ERROR(execSequence<kSplit>(&exec, decodeSequenceFields(&s)));
        updateSequenceStates<true>(&s);
      }
    }
    DRUX_FORWARD_IF_ERROR(execSequence<kSplit>(&exec, decodeSequence(&s, true)));
    DRUX_FORWARD_IF_ERROR(finishSequenceDecoding(dctx, &s));
  }
  DRUX_FORWARD_IF_ERROR(appendRemainingLiterals(&exec));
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
  SequenceExecState exec = startSequenceExecution(dctx, dst, dstCapacity);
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
  DRUX_FORWARD_IF_ERROR(appendRemainingLiterals(&exec));
  return static_cast<std::size_t>(exec.op - dst);
}

}  // namespace drux
