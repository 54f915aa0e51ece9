/*
 * Parses the front of a block's sequences section and leaves the context's three decoding tables
 * ready for the bit stream behind it. The header reader takes the count, then one byte of modes,
 * then hands the remaining bytes to the table builder for literal lengths, offsets and match
 * lengths in that order. Each call reports how many bytes it used, which is the only way to find
 * where the next description starts. The three builds share the context's workspace one after
 * another, and repeat mode relies on tables kept from an earlier block.
 */
#include "block/sequences_header.h"

#include <cstring>

#include "entropy/fse.h"
#include "entropy/sequence_codes.h"

namespace drux {
namespace {

// Counts from 128 on take two bytes; the byte 255 starts a three-byte count.
constexpr unsigned kTwoByteCountMark = 0x80;
constexpr unsigned kLongCountMark = 0xFF;
// One above the largest two-byte count: bytes 0xFE 0xFF give (126 << 8) + 255 = 32511, so
// three-byte counts run from 32512 to 98047.
constexpr unsigned kLongCountBase = 0x7F00;
constexpr unsigned kReservedModeBits = 0x03;

static_assert(kSeqBuildWorkspaceSize <= kHufWorkspaceSize, "the context's workspace builds sequence tables");

// A predefined table's used cells, copied so that every table in use lives in the context.
void copyPredefinedTable(SeqTable* table, const SeqTable& predefined) {
  table->tableLog = predefined.tableLog;
  table->fastMode = predefined.fastMode;
  // Copies 2^tableLog cells; whatever an earlier, larger table left beyond them stays.
  std::memcpy(table->cells, predefined.cells, sizeof(SeqSymbol) << predefined.tableLog);
}

}  // namespace

DecodeResult DRUX_buildSeqTable(SeqTable* table, SymbolEncodingType mode,
                                unsigned maxSymbolValue, unsigned maxTableLog, const std::uint8_t* src,
                                std::size_t srcSize, const std::uint32_t* baseValue,
                                const std::uint8_t* nbAdditionalBits, const SeqTable* defaultTable,
                                bool repeatAllowed, void* workspace, std::size_t workspaceSize) {
  switch (mode) {
    case SymbolEncodingType::predefined:
      copyPredefinedTable(table, *defaultTable);
      return 0;
    case SymbolEncodingType::rle: {
      if (srcSize == 0) return makeError(ErrorCode::corruptionDetected);
      const unsigned symbol = src[0];
      // Must precede the lookups below, which index both arrays with this byte from the input.
      if (symbol > maxSymbolValue) return makeError(ErrorCode::corruptionDetected);
      DRUX_buildSeqRleTable(table, symbol, baseValue[symbol], nbAdditionalBits[symbol]);
      return 1;
    }
    case SymbolEncodingType::fseCompressed: {
      std::int16_t normalizedCounter[kMaxML + 1];
      static_assert(kMaxLL <= kMaxML && kMaxOff <= kMaxML, "one counter array serves every code");
      // Passed in as the largest symbol admitted, which bounds the writes to the counter array;
      // comes back as the description's own largest symbol.
      unsigned maxSV = maxSymbolValue;
      unsigned tableLog = 0;
      const DecodeResult descriptionSize = FSE_readNCount(normalizedCounter, &maxSV, &tableLog, src, srcSize);
      if (isError(descriptionSize)) return makeError(ErrorCode::corruptionDetected);
      // A description can state any log from 5 to 12, so the code's own limit is applied before
      // the builder sees it.
      if (tableLog > maxTableLog) return makeError(ErrorCode::corruptionDetected);
      DRUX_buildFSETable(table, normalizedCounter, maxSV, baseValue, nbAdditionalBits, tableLog, workspace,
                         workspaceSize);
      return descriptionSize;
    }
    case SymbolEncodingType::repeat:
      if (!repeatAllowed) return makeError(ErrorCode::corruptionDetected);
      return 0;
  }
  // Reached only by a value outside the four modes; the two-bit fields of the header cannot
  // produce one.
  return makeError(ErrorCode::corruptionDetected);
}

DecodeResult DRUX_decodeSeqHeaders(DecodingContext* dctx, int* nbSeqPtr, const std::uint8_t* src,
                                   std::size_t srcSize) {
  if (srcSize == 0) return makeError(ErrorCode::srcSizeWrong);
  const std::uint8_t* ip = src;
  const std::uint8_t* const iend = src + srcSize;

  unsigned nbSeq = *ip++;
  if (nbSeq >= kTwoByteCountMark) {
    if (nbSeq == kLongCountMark) {
      if (iend - ip < 2) return makeError(ErrorCode::srcSizeWrong);
      nbSeq = (ip[0] | (static_cast<unsigned>(ip[1]) << 8)) + kLongCountBase;
      ip += 2;
    } else {
      if (iend - ip < 1) return makeError(ErrorCode::srcSizeWrong);
      // Bytes 0x81 0x05 give (1 << 8) + 5 = 261.
      nbSeq = ((nbSeq - kTwoByteCountMark) << 8) + *ip++;
    }
  }
  *nbSeqPtr = static_cast<int>(nbSeq);

  // Also catches a zero written in two bytes, 0x80 0x00. No modes byte is read and the tables keep
  // their contents.
  if (nbSeq == 0) {
    // A block of literals only: nothing may follow the count.
    if (ip != iend) return makeError(ErrorCode::corruptionDetected);
    return srcSize;
  }

  if (ip == iend) return makeError(ErrorCode::srcSizeWrong);
  const unsigned modes = *ip++;
  if (modes & kReservedModeBits) return makeError(ErrorCode::corruptionDetected);
  // For example, 0x64 is 01 10 01 00 in binary: rle for literal lengths, a new table for offsets,
  // rle for match lengths.
  const auto llMode = static_cast<SymbolEncodingType>(modes >> 6);
  const auto ofMode = static_cast<SymbolEncodingType>((modes >> 4) & 3);
  const auto mlMode = static_cast<SymbolEncodingType>((modes >> 2) & 3);

  const bool repeatAllowed = dctx->sequenceTablesValid;
  const DecodeResult llSize =
      DRUX_buildSeqTable(&dctx->llTable, llMode, kMaxLL, kLLFSELog, ip,
                         static_cast<std::size_t>(iend - ip), LL_base.data(), LL_bits.data(), &LL_defaultDTable,
                         repeatAllowed, dctx->workspace, sizeof dctx->workspace);
  // The result holds either a length or an error code, so it is tested before it moves ip.
  DRUX_FORWARD_IF_ERROR(llSize);
  ip += llSize;

  const DecodeResult ofSize =
      DRUX_buildSeqTable(&dctx->ofTable, ofMode, kMaxOff, kOffFSELog, ip,
                         static_cast<std::size_t>(iend - ip), OF_base.data(), OF_bits.data(), &OF_defaultDTable,
                         repeatAllowed, dctx->workspace, sizeof dctx->workspace);
  DRUX_FORWARD_IF_ERROR(ofSize);
  ip += ofSize;

  const DecodeResult mlSize =
      DRUX_buildSeqTable(&dctx->mlTable, mlMode, kMaxML, kMLFSELog, ip,
                         static_cast<std::size_t>(iend - ip), ML_base.data(), ML_bits.data(), &ML_defaultDTable,
                         repeatAllowed, dctx->workspace, sizeof dctx->workspace);
  DRUX_FORWARD_IF_ERROR(mlSize);
  ip += mlSize;

  // Can equal srcSize, since predefined and repeat modes consume nothing after the modes byte.
  return static_cast<std::size_t>(ip - src);
}

}  // namespace drux
