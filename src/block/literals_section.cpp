#include "block/literals_section.h"

#include <cstring>

#include "common/little_endian.h"
#include "entropy/huffman.h"

namespace drux {
namespace {

enum class LiteralsBlockType : unsigned { raw = 0, rle = 1, compressed = 2, treeless = 3 };

constexpr std::size_t kMinBlockSize = 2;            // a literals header and a sequence count
constexpr std::size_t kCompressedHeaderMaxSize = 5; // read whole before its size is known
constexpr std::size_t kMinFourStreamLiterals = 6;   // fewer leave a stream empty

// Every literal store keeps an overlength after its literals for the executor's overreads.
static_assert(sizeof(DecodingContext::literalBuffer) >= kLiteralBufferSize + kWildcopyOverlength);
// Split literals: the part in the output ends an overlength before the room's end.
static_assert(kSplitLiteralsShift + kWildcopyOverlength == kLiteralBufferSize);

// Where the block's decoded literals go, and where a one-piece decode writes them.
struct LiteralsLayout {
  std::uint8_t* first;       // the literals, or the part in the output when split
  std::size_t firstCount;
  bool split;                // the last kLiteralBufferSize literals go to literalBuffer
};

// Chooses the placement for count decoded literals and records it in the context.
// The caller has checked count against the room, so a split always fits.
LiteralsLayout placeLiterals(DecodingContext* dctx, std::uint8_t* dst, std::size_t dstCapacity,
                             std::size_t room, std::size_t count) {
  const std::size_t blockSizeMax = dctx->frameHeader.blockSizeMax;
  LiteralsLayout layout{};
  if (dst != nullptr && dstCapacity > blockSizeMax + count + kLiteralsInOutputSlack) {
    layout.first = dst + blockSizeMax + kLiteralsInOutputGap;
    layout.firstCount = count;
    dctx->literalPlacement = LiteralPlacement::inOutput;
  } else if (count <= kLiteralBufferSize) {
    layout.first = dctx->literalBuffer;
    layout.firstCount = count;
    dctx->literalPlacement = LiteralPlacement::inLiteralBuffer;
  } else {
    layout.firstCount = count - kLiteralBufferSize;
    layout.first = dst + room - kWildcopyOverlength - layout.firstCount;
    layout.split = true;
    dctx->literalPlacement = LiteralPlacement::split;
  }
  dctx->literals = layout.first;
  dctx->literalsEnd = layout.first + layout.firstCount;
  dctx->literalCount = count;
  return layout;
}

void storeRawLiterals(DecodingContext* dctx, const LiteralsLayout& layout, const std::uint8_t* src) {
  if (layout.firstCount > 0) std::memcpy(layout.first, src, layout.firstCount);
  if (layout.split) std::memcpy(dctx->literalBuffer, src + layout.firstCount, kLiteralBufferSize);
}

void storeRleLiterals(DecodingContext* dctx, const LiteralsLayout& layout, std::uint8_t value) {
  if (layout.firstCount > 0) std::memset(layout.first, value, layout.firstCount);
  if (layout.split) std::memset(dctx->literalBuffer, value, kLiteralBufferSize);
}

// Raw and RLE sections share one header layout: 1, 2 or 3 bytes by Size_Format, the
// count in the bits above the type and format. The callers have checked that the block
// holds the header's bytes.
struct PlainLiteralsHeader {
  std::size_t size;
  std::size_t count;
};

PlainLiteralsHeader readPlainLiteralsHeader(const std::uint8_t* src, unsigned sizeFormat) {
  switch (sizeFormat) {
    case 1:
      return {2, static_cast<std::size_t>(loadLE16(src) >> 4)};
    case 3:
      return {3, static_cast<std::size_t>(loadLE24(src) >> 4)};
    default:  // 0 and 2: five bits of the first byte
      return {1, static_cast<std::size_t>(src[0] >> 3)};
  }
}

// Raw and RLE literals are refused in this order: no destination, more than any block
// may hold, more than the room left.
DecodeResult checkPlainLiteralsCount(const DecodingContext* dctx, const std::uint8_t* dst, std::size_t count,
                                     std::size_t room) {
  if (count > 0 && dst == nullptr) return makeError(ErrorCode::dstSizeTooSmall);
  if (count > dctx->frameHeader.blockSizeMax) return makeError(ErrorCode::corruptionDetected);
  if (count > room) return makeError(ErrorCode::dstSizeTooSmall);
  return 0;
}

DecodeResult decodeRawLiterals(DecodingContext* dctx, const std::uint8_t* src, std::size_t srcSize,
                               std::uint8_t* dst, std::size_t dstCapacity, std::size_t room) {
  const unsigned sizeFormat = (src[0] >> 2) & 3;
  if (sizeFormat == 3 && srcSize == 2) return makeError(ErrorCode::corruptionDetected);
  const PlainLiteralsHeader header = readPlainLiteralsHeader(src, sizeFormat);
  const std::size_t headerSize = header.size;
  const std::size_t count = header.count;
  DRUX_FORWARD_IF_ERROR(checkPlainLiteralsCount(dctx, dst, count, room));
  if (headerSize + count > srcSize) return makeError(ErrorCode::corruptionDetected);

  const std::uint8_t* const literals = src + headerSize;
  if (srcSize - headerSize - count >= kWildcopyOverlength) {
    // Enough of the block follows for the executor's overreads: use the literals in place.
    dctx->literals = literals;
    dctx->literalsEnd = literals + count;
    dctx->literalCount = count;
    dctx->literalPlacement = LiteralPlacement::inBlock;
  } else {
    storeRawLiterals(dctx, placeLiterals(dctx, dst, dstCapacity, room, count), literals);
  }
  return headerSize + count;
}

DecodeResult decodeRleLiterals(DecodingContext* dctx, const std::uint8_t* src, std::size_t srcSize,
                               std::uint8_t* dst, std::size_t dstCapacity, std::size_t room) {
  const unsigned sizeFormat = (src[0] >> 2) & 3;
  if ((sizeFormat == 1 && srcSize == 2) || (sizeFormat == 3 && srcSize < 4)) {
    return makeError(ErrorCode::corruptionDetected);
  }
  const PlainLiteralsHeader header = readPlainLiteralsHeader(src, sizeFormat);
  const std::size_t headerSize = header.size;
  const std::size_t count = header.count;
  DRUX_FORWARD_IF_ERROR(checkPlainLiteralsCount(dctx, dst, count, room));
  storeRleLiterals(dctx, placeLiterals(dctx, dst, dstCapacity, room, count), src[headerSize]);
  return headerSize + 1;
}

DecodeResult huffmanDecode(DecodingContext* dctx, bool treeless, bool singleStream, std::uint8_t* to,
                           std::size_t count, const std::uint8_t* in, std::size_t inSize) {
  void* const wksp = dctx->workspace;
  const std::size_t wkspSize = sizeof dctx->workspace;
  if (treeless) {
    return singleStream ? HUF_decompress1X_usingDTable(to, count, in, inSize, &dctx->huffmanTable, dctx->bmi2)
                        : HUF_decompress4X_usingDTable(to, count, in, inSize, &dctx->huffmanTable, dctx->bmi2);
  }
  // The table read from the description replaces the frame's table in place.
  return singleStream
             ? HUF_decompress1X1_DCtx_wksp(&dctx->huffmanTable, to, count, in, inSize, wksp, wkspSize, dctx->bmi2)
             : HUF_decompress4X_hufOnly_wksp(&dctx->huffmanTable, to, count, in, inSize, wksp, wkspSize,
                                             dctx->bmi2);
}

DecodeResult decodeHuffmanLiterals(DecodingContext* dctx, bool treeless, const std::uint8_t* src,
                                   std::size_t srcSize, std::uint8_t* dst, std::size_t dstCapacity,
                                   std::size_t room) {
  if (treeless && !dctx->huffmanTableValid) return makeError(ErrorCode::dictionaryCorrupted);
  if (srcSize < kCompressedHeaderMaxSize) return makeError(ErrorCode::corruptionDetected);
  const unsigned sizeFormat = (src[0] >> 2) & 3;
  const std::uint32_t header = loadLE32(src);
  const bool singleStream = sizeFormat == 0;
  std::size_t headerSize;
  std::size_t count;
  std::size_t compressedSize;
  switch (sizeFormat) {
    case 2:
      headerSize = 4;
      count = (header >> 4) & 0x3FFF;
      compressedSize = header >> 18;
      break;
    case 3:
      headerSize = 5;
      count = (header >> 4) & 0x3FFFF;
      compressedSize = (header >> 22) | (static_cast<std::size_t>(src[4]) << 10);
      break;
    default:  // 0: one stream, 1: four streams, both with 10-bit sizes
      headerSize = 3;
      count = (header >> 4) & 0x3FF;
      compressedSize = (header >> 14) & 0x3FF;
      break;
  }
  if (count > 0 && dst == nullptr) return makeError(ErrorCode::dstSizeTooSmall);
  if (count > dctx->frameHeader.blockSizeMax) return makeError(ErrorCode::corruptionDetected);
  if (!singleStream && count < kMinFourStreamLiterals) return makeError(ErrorCode::literalsHeaderWrong);
  if (headerSize + compressedSize > srcSize) return makeError(ErrorCode::corruptionDetected);
  if (count > room) return makeError(ErrorCode::dstSizeTooSmall);

  const LiteralsLayout layout = placeLiterals(dctx, dst, dstCapacity, room, count);
  // Split literals decode in one piece ending at the room's end, then take their places.
  std::uint8_t* const decodeAt = layout.split ? dst + room - count : layout.first;
  const DecodeResult decoded =
      huffmanDecode(dctx, treeless, singleStream, decodeAt, count, src + headerSize, compressedSize);
  if (isError(decoded) || decoded != count) return makeError(ErrorCode::corruptionDetected);
  if (layout.split) {
    // The tail first: the move below overwrites part of it.
    std::memcpy(dctx->literalBuffer, dst + room - kLiteralBufferSize, kLiteralBufferSize);
    std::memmove(decodeAt + kSplitLiteralsShift, decodeAt, layout.firstCount);
  }
  dctx->huffmanTableValid = true;
  return headerSize + compressedSize;
}

}  // namespace

DecodeResult DRUX_decodeLiteralsBlock(DecodingContext* dctx, const std::uint8_t* src, std::size_t srcSize,
                                      std::uint8_t* dst, std::size_t dstCapacity) {
  if (srcSize < kMinBlockSize) return makeError(ErrorCode::corruptionDetected);
  const std::size_t blockSizeMax = dctx->frameHeader.blockSizeMax;
  const std::size_t room = dstCapacity < blockSizeMax ? dstCapacity : blockSizeMax;
  switch (static_cast<LiteralsBlockType>(src[0] & 3)) {
    case LiteralsBlockType::raw:
      return decodeRawLiterals(dctx, src, srcSize, dst, dstCapacity, room);
    case LiteralsBlockType::rle:
      return decodeRleLiterals(dctx, src, srcSize, dst, dstCapacity, room);
    case LiteralsBlockType::compressed:
      return decodeHuffmanLiterals(dctx, false, src, srcSize, dst, dstCapacity, room);
    case LiteralsBlockType::treeless:
      return decodeHuffmanLiterals(dctx, true, src, srcSize, dst, dstCapacity, room);
  }
  return makeError(ErrorCode::corruptionDetected);
}

}  // namespace drux
