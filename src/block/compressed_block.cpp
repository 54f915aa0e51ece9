#include "block/compressed_block.h"

#include <cstdint>

#include "block/literals_section.h"
#include "block/sequence_decoding.h"
#include "block/sequences_header.h"
#include "entropy/sequence_table.h"

namespace drux {
namespace {

SequenceVariant gVariantOverride = SequenceVariant::automatic;

static_assert(kOffFSELog <= 8, "offset tables are scaled up to 256 cells");

// Far offsets are worth prefetching when the history is long, the block has enough
// sequences to keep a pipeline busy, and the offset table gives far codes a real share.
bool prefersPrefetching(const DecodingContext* dctx, const std::uint8_t* dst, int nbSeq) {
  const std::uint8_t* const history = dctx->historyStart != nullptr ? dctx->historyStart : dst;
  const auto frameOutput = reinterpret_cast<std::uintptr_t>(dst) - reinterpret_cast<std::uintptr_t>(history);
  if (frameOutput + dctx->frameHeader.blockSizeMax <= kLongHistorySize) return false;
  if (nbSeq <= kLongMinSequences) return false;
  const SeqTable* const table = &dctx->ofTable;
  const std::size_t cells = std::size_t{1} << table->tableLog;
  unsigned farCells = 0;
  for (std::size_t i = 0; i < cells; ++i) farCells += table->cells[i].nbAdditionalBits > kLongOffsetExtraBits ? 1 : 0;
  return (farCells << (8 - table->tableLog)) >= kLongOffsetMinShare;
}

SequenceVariant chooseVariant(const DecodingContext* dctx, const std::uint8_t* dst, int nbSeq) {
  if (gVariantOverride != SequenceVariant::automatic) return gVariantOverride;
  if (prefersPrefetching(dctx, dst, nbSeq)) return SequenceVariant::prefetch;
  if (dctx->literalPlacement == LiteralPlacement::split) return SequenceVariant::split;
  return SequenceVariant::plain;
}

}  // namespace

void setSequenceVariantOverride(SequenceVariant variant) { gVariantOverride = variant; }

DecodeResult DRUX_decompressBlock_internal(DecodingContext* dctx, std::uint8_t* dst, std::size_t dstCapacity,
                                           const std::uint8_t* src, std::size_t srcSize) {
  const std::size_t blockSizeMax = dctx->frameHeader.blockSizeMax;
  if (srcSize > blockSizeMax) return makeError(ErrorCode::srcSizeWrong);

  const DecodeResult literalsSize = DRUX_decodeLiteralsBlock(dctx, src, srcSize, dst, dstCapacity);
  DRUX_FORWARD_IF_ERROR(literalsSize);
  const std::uint8_t* ip = src + literalsSize;
  std::size_t remaining = srcSize - literalsSize;

  int nbSeq = 0;
  const DecodeResult seqHeaderSize = DRUX_decodeSeqHeaders(dctx, &nbSeq, ip, remaining);
  DRUX_FORWARD_IF_ERROR(seqHeaderSize);
  ip += seqHeaderSize;
  remaining -= seqHeaderSize;

  if (nbSeq > 0 && (dst == nullptr || dstCapacity == 0)) return makeError(ErrorCode::dstSizeTooSmall);

  DecodeResult written;
  switch (chooseVariant(dctx, dst, nbSeq)) {
    case SequenceVariant::prefetch:
      written = DRUX_decompressSequencesLong(dctx, dst, dstCapacity, ip, remaining, nbSeq);
      break;
    case SequenceVariant::split:
      written = DRUX_decompressSequencesSplitLitBuffer(dctx, dst, dstCapacity, ip, remaining, nbSeq);
      break;
    default:
      written = DRUX_decompressSequences(dctx, dst, dstCapacity, ip, remaining, nbSeq);
      break;
  }
  DRUX_FORWARD_IF_ERROR(written);
  // The format forbids blocks that decode to more than blockSizeMax. Every literal
  // placement keeps such a block inside the caller's buffer and off its unread literals
  // until here; here it is refused.
  if (written > blockSizeMax) return makeError(ErrorCode::corruptionDetected);
  return written;
}

}  // namespace drux
