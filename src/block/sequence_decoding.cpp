// Instantiates the sequence hot loop for each processor variant: once as generic code and
// once with BMI2 enabled, where the bit reader's variable shifts become single instructions.
// The context's bmi2 flag, fixed when it was created, picks one.
#include "block/sequence_decoding.h"

#include "block/sequence_decoding_loop.h"
#include "common/cpu_variants.h"

namespace drux {
namespace {

#define DRUX_SEQUENCE_PARAMS                                                                               \
  DecodingContext *dctx, std::uint8_t *dst, std::size_t dstCapacity, const std::uint8_t *seqStart,         \
      std::size_t seqSize, int nbSeq
#define DRUX_SEQUENCE_ARGS dctx, dst, dstCapacity, seqStart, seqSize, nbSeq

template <bool kSplit>
DecodeResult sequencesGeneric(DRUX_SEQUENCE_PARAMS) {
  return decompressSequencesBody<kSplit>(DRUX_SEQUENCE_ARGS);
}
template <bool kSplit>
DecodeResult sequencesLongGeneric(DRUX_SEQUENCE_PARAMS) {
  return decompressSequencesLongBody<kSplit>(DRUX_SEQUENCE_ARGS);
}

#if DRUX_HAVE_BMI2_VARIANT
template <bool kSplit>
__attribute__((target("bmi,bmi2"))) DecodeResult sequencesBmi2(DRUX_SEQUENCE_PARAMS) {
  return decompressSequencesBody<kSplit>(DRUX_SEQUENCE_ARGS);
}
template <bool kSplit>
__attribute__((target("bmi,bmi2"))) DecodeResult sequencesLongBmi2(DRUX_SEQUENCE_PARAMS) {
  return decompressSequencesLongBody<kSplit>(DRUX_SEQUENCE_ARGS);
}
#endif

template <bool kSplit>
DecodeResult sequences(DRUX_SEQUENCE_PARAMS) {
#if DRUX_HAVE_BMI2_VARIANT
  if (dctx->bmi2) return sequencesBmi2<kSplit>(DRUX_SEQUENCE_ARGS);
#endif
  return sequencesGeneric<kSplit>(DRUX_SEQUENCE_ARGS);
}

template <bool kSplit>
DecodeResult sequencesLong(DRUX_SEQUENCE_PARAMS) {
#if DRUX_HAVE_BMI2_VARIANT
  if (dctx->bmi2) return sequencesLongBmi2<kSplit>(DRUX_SEQUENCE_ARGS);
#endif
  return sequencesLongGeneric<kSplit>(DRUX_SEQUENCE_ARGS);
}

bool literalsSplit(const DecodingContext* dctx) { return dctx->literalPlacement == LiteralPlacement::split; }

}  // namespace

DecodeResult DRUX_decompressSequences(DRUX_SEQUENCE_PARAMS) {
  // The plain loop reads one literal store; split literals need the loop that switches.
  if (literalsSplit(dctx)) return sequences<true>(DRUX_SEQUENCE_ARGS);
  return sequences<false>(DRUX_SEQUENCE_ARGS);
}

DecodeResult DRUX_decompressSequencesSplitLitBuffer(DRUX_SEQUENCE_PARAMS) {
  return sequences<true>(DRUX_SEQUENCE_ARGS);
}

DecodeResult DRUX_decompressSequencesLong(DRUX_SEQUENCE_PARAMS) {
  if (literalsSplit(dctx)) return sequencesLong<true>(DRUX_SEQUENCE_ARGS);
  return sequencesLong<false>(DRUX_SEQUENCE_ARGS);
}

#undef DRUX_SEQUENCE_PARAMS
#undef DRUX_SEQUENCE_ARGS

}  // namespace drux
