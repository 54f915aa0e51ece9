#include "segment_stream/segment_stream.h"

#include <algorithm>
#include <cstring>

#include "block/compressed_block.h"
#include "block/literals_section.h"
#include "common/little_endian.h"

namespace drux {

namespace {

constexpr std::size_t kFrameHeaderSizeMin = 6;
// Below this a frame cannot hold its smallest header and one block header.
constexpr std::size_t kFrameSizeMin = kFrameHeaderSizeMin + kBlockHeaderSize;
// Frame_Size of a skippable frame must leave 8 + Frame_Size representable in 32 bits.
constexpr std::uint32_t kSkippableFrameSizeLimit = 0xFFFFFFFFu - kSkippableHeaderSize + 1;
// Fewer bytes than this cannot start any frame; the stream must then be finished.
constexpr std::size_t kFrameStartMin = 5;
constexpr unsigned kWindowDescriptorLimit = 176;  // windowLog above 31 from here on

struct FrameDescriptor {
  unsigned contentSizeFlag;
  bool singleSegment;
  bool reservedBit;
  bool checksumFlag;
  unsigned dictIDFlag;
};

FrameDescriptor parseDescriptor(std::uint8_t byte) {
  return FrameDescriptor{
      .contentSizeFlag = static_cast<unsigned>(byte >> 6),
      .singleSegment = ((byte >> 5) & 1u) != 0,
      .reservedBit = ((byte >> 3) & 1u) != 0,
      .checksumFlag = ((byte >> 2) & 1u) != 0,
      .dictIDFlag = byte & 3u,
  };
}

std::size_t contentSizeFieldSize(const FrameDescriptor& d) {
  if (d.contentSizeFlag == 0) return d.singleSegment ? 1 : 0;
  return kContentSizeFieldSize[d.contentSizeFlag];
}

// The header's size follows from the descriptor byte alone, so it can be known (and the
// stream's length checked against it) before anything else in the header is trusted.
std::size_t frameHeaderSize(std::uint8_t descriptorByte) {
  const FrameDescriptor d = parseDescriptor(descriptorByte);
  return kFrameMagicSize + 1 + (d.singleSegment ? 0 : 1) + kDictIDFieldSize[d.dictIDFlag] + contentSizeFieldSize(d);
}

struct BlockHeader {
  bool last;
  BlockType type;
  std::uint32_t blockSize;
};

BlockHeader parseBlockHeader(const std::uint8_t* p) {
  const std::uint32_t bits = loadLE24(p);
  return BlockHeader{
      .last = (bits & 1u) != 0,
      .type = static_cast<BlockType>((bits >> 1) & 3u),
      .blockSize = bits >> 3,
  };
}

// Writes a raw or RLE block of `length` bytes at op. Both need room and a destination.
DecodeResult checkPlainBlockRoom(const std::uint8_t* op, std::size_t capacity, std::size_t length) {
  if (length > capacity) return makeError(ErrorCode::dstSizeTooSmall);
  if (op == nullptr && length > 0) return makeError(ErrorCode::dstBufferNull);
  return 0;
}

}  // namespace

DecodeResult getFrameHeader(FrameHeader* header, const void* src, std::size_t srcSize) {
  const auto* ip = static_cast<const std::uint8_t*>(src);
  if (srcSize < kFrameStartMin) return makeError(ErrorCode::srcSizeWrong);
  const std::size_t headerSize = frameHeaderSize(ip[4]);
  if (srcSize < headerSize) return makeError(ErrorCode::srcSizeWrong);

  if (loadLE32(ip) != kFrameMagic) return makeError(ErrorCode::prefixUnknown);
  const FrameDescriptor d = parseDescriptor(ip[4]);
  if (d.reservedBit) return makeError(ErrorCode::frameParameterUnsupported);

  std::size_t pos = 5;
  std::uint64_t windowSize = 0;
  if (!d.singleSegment) {
    const std::uint8_t windowDescriptor = ip[pos++];
    if (windowDescriptor >= kWindowDescriptorLimit) return makeError(ErrorCode::windowTooLarge);
    const unsigned windowLog = kWindowLogMin + (windowDescriptor >> 3);
    const std::uint64_t windowBase = std::uint64_t{1} << windowLog;
    windowSize = windowBase + (windowBase / 8) * (windowDescriptor & 7u);
  }

  std::uint32_t dictID = 0;
  switch (kDictIDFieldSize[d.dictIDFlag]) {
    case 1:
      dictID = ip[pos];
      break;
    case 2:
      dictID = loadLE16(ip + pos);
      break;
    case 4:
      dictID = loadLE32(ip + pos);
      break;
    default:
      break;
  }
  pos += kDictIDFieldSize[d.dictIDFlag];

  std::uint64_t contentSize = kContentSizeUnknown;
  switch (contentSizeFieldSize(d)) {
    case 1:
      contentSize = ip[pos];
      break;
    case 2:
      contentSize = loadLE16(ip + pos) + kTwoByteContentSizeBase;
      break;
    case 4:
      contentSize = loadLE32(ip + pos);
      break;
    case 8:
      contentSize = loadLE64(ip + pos);
      break;
    default:
      break;
  }
  if (d.singleSegment) windowSize = contentSize;

  header->frameContentSize = contentSize;
  header->windowSize = windowSize;
  header->blockSizeMax = static_cast<std::uint32_t>(std::min<std::uint64_t>(windowSize, kBlockSizeLimit));
  header->dictID = dictID;
  header->checksumFlag = d.checksumFlag;
  header->headerSize = static_cast<std::uint32_t>(headerSize);
  return headerSize;
}

DecodeResult decompressFrame(DecodingContext* dctx, std::uint8_t* dst, std::size_t dstCapacity,
                             const std::uint8_t** srcPtr, std::size_t* srcSizePtr) {
  const std::uint8_t* ip = *srcPtr;
  std::size_t remaining = *srcSizePtr;

  // Matches may reach back to the frame's first output byte and never into earlier frames.
  resetDecodingContext(dctx, (dst != nullptr && dstCapacity > 0) ? dst : nullptr);

  if (remaining < kFrameSizeMin) return makeError(ErrorCode::srcSizeWrong);
  if (remaining < frameHeaderSize(ip[4]) + kBlockHeaderSize) return makeError(ErrorCode::srcSizeWrong);

  FrameHeader& header = dctx->frameHeader;
  const DecodeResult headerSize = getFrameHeader(&header, ip, remaining);
  DRUX_FORWARD_IF_ERROR(headerSize);
  // No dictionary is ever loaded, so a frame that names one cannot be decoded.
  if (header.dictID != 0) return makeError(ErrorCode::dictionaryWrong);
  if (header.checksumFlag) XXH64_reset(&dctx->checksumState, 0);

  ip += headerSize;
  remaining -= headerSize;
  std::uint8_t* op = dst;
  std::size_t written = 0;

  for (;;) {
    if (remaining < kBlockHeaderSize) return makeError(ErrorCode::srcSizeWrong);
    const BlockHeader block = parseBlockHeader(ip);
    if (block.type == BlockType::reserved) return makeError(ErrorCode::corruptionDetected);
    ip += kBlockHeaderSize;
    remaining -= kBlockHeaderSize;

    const std::size_t storedLength = block.type == BlockType::rle ? 1 : block.blockSize;
    if (storedLength > remaining) return makeError(ErrorCode::srcSizeWrong);

    const std::size_t capacity = dstCapacity - written;
    DecodeResult blockWritten = 0;
    switch (block.type) {
      case BlockType::compressed:
        blockWritten = DRUX_decompressBlock_internal(dctx, op, capacity, ip, block.blockSize);
        DRUX_FORWARD_IF_ERROR(blockWritten);
        break;
      case BlockType::raw:
        DRUX_FORWARD_IF_ERROR(checkPlainBlockRoom(op, capacity, block.blockSize));
        if (block.blockSize > 0) std::memcpy(op, ip, block.blockSize);
        blockWritten = block.blockSize;
        break;
      case BlockType::rle:
        DRUX_FORWARD_IF_ERROR(checkPlainBlockRoom(op, capacity, block.blockSize));
        if (block.blockSize > 0) std::memset(op, ip[0], block.blockSize);
        blockWritten = block.blockSize;
        break;
      case BlockType::reserved:
        break;  // refused above
    }

    if (header.checksumFlag) updateChecksum(&dctx->checksumState, op, blockWritten);
    // op stays null without a destination: nothing can have been written then.
    if (blockWritten > 0) op += blockWritten;
    written += blockWritten;
    if (dctx->blockDecoded != nullptr) dctx->blockDecoded(dctx->blockObserver, dst, written);
    ip += storedLength;
    remaining -= storedLength;
    if (block.last) break;
  }

  if (header.frameContentSize != kContentSizeUnknown && header.frameContentSize != written) {
    return makeError(ErrorCode::corruptionDetected);
  }

  if (header.checksumFlag) {
    if (remaining < kChecksumSize) return makeError(ErrorCode::checksumWrong);
    const auto expected = static_cast<std::uint32_t>(XXH64_digest(&dctx->checksumState));
    if (loadLE32(ip) != expected) return makeError(ErrorCode::checksumWrong);
    ip += kChecksumSize;
    remaining -= kChecksumSize;
  }

  *srcPtr = ip;
  *srcSizePtr = remaining;
  return written;
}

StreamStep nextStreamStep(const SegmentCursor& cursor) {
  const auto endWith = [](DecodeResult end) {
    return StreamStep{.kind = StreamStep::Kind::end, .skipLength = 0, .end = end};
  };
  if (cursor.remaining < kFrameStartMin) return endWith(cursor.remaining > 0 ? makeError(ErrorCode::srcSizeWrong) : 0);
  const std::uint8_t* const ip = cursor.next;
  if ((loadLE32(ip) & kSkippableMagicMask) != kSkippableMagicBase) {
    return StreamStep{.kind = StreamStep::Kind::frame, .skipLength = 0, .end = 0};
  }
  if (cursor.remaining < kSkippableHeaderSize) return endWith(makeError(ErrorCode::srcSizeWrong));
  const std::uint32_t frameSize = loadLE32(ip + 4);
  if (frameSize >= kSkippableFrameSizeLimit) return endWith(makeError(ErrorCode::frameParameterUnsupported));
  const std::size_t skippableSize = kSkippableHeaderSize + frameSize;
  if (skippableSize > cursor.remaining) return endWith(makeError(ErrorCode::srcSizeWrong));
  return StreamStep{.kind = StreamStep::Kind::skip, .skipLength = skippableSize, .end = 0};
}

bool advanceToFrame(SegmentCursor* cursor, DecodeResult* end) {
  for (;;) {
    const StreamStep step = nextStreamStep(*cursor);
    switch (step.kind) {
      case StreamStep::Kind::frame:
        return true;
      case StreamStep::Kind::skip:
        cursor->next += step.skipLength;
        cursor->remaining -= step.skipLength;
        break;
      case StreamStep::Kind::end:
        *end = step.end;
        return false;
    }
  }
}

DecodeResult decodeFrameAt(DecodingContext* dctx, SegmentCursor* cursor, std::uint8_t* dst, std::size_t dstCapacity) {
  const DecodeResult frameSize = decompressFrame(dctx, dst, dstCapacity, &cursor->next, &cursor->remaining);
  if (isError(frameSize)) {
    // Bytes after a complete frame that start no frame are a truncated or padded stream.
    if (errorCodeOf(frameSize) == static_cast<unsigned>(ErrorCode::prefixUnknown) && cursor->frameDecoded) {
      return makeError(ErrorCode::srcSizeWrong);
    }
    return frameSize;
  }
  cursor->frameDecoded = true;
  return frameSize;
}

namespace {

// The walk over a frame's header and block headers that frameReach and frameBytesNeeded
// share: the first `available` of the frame's `remaining` bytes are in memory.
struct FrameWalk {
  // Bytes from the frame's start that decoding it and frameReach read; beyond
  // `available` when the walk stopped for want of them.
  std::size_t extent;
  std::uint64_t reach;  // frameReach's answer, valid when extent <= available
};

FrameWalk walkFrame(const std::uint8_t* frame, std::size_t available, std::size_t remaining) {
  // A frame that fails before its first block writes nothing and reads at most its header.
  if (remaining < kFrameSizeMin) return FrameWalk{.extent = 0, .reach = 0};
  if (available < kFrameStartMin) return FrameWalk{.extent = kFrameStartMin, .reach = 0};
  const std::size_t headerEnd = frameHeaderSize(frame[4]);
  if (remaining < headerEnd + kBlockHeaderSize) return FrameWalk{.extent = kFrameStartMin, .reach = 0};
  if (available < headerEnd) return FrameWalk{.extent = headerEnd, .reach = 0};
  FrameHeader header;
  const DecodeResult headerSize = getFrameHeader(&header, frame, remaining);
  if (isError(headerSize) || header.dictID != 0) return FrameWalk{.extent = headerEnd, .reach = 0};

  // The blocks decompressFrame would reach before its last block or its first block
  // error: a raw or RLE block writes its size, a compressed one at most blockSizeMax.
  // pos never passes `available` while the walk goes on.
  std::size_t pos = headerEnd;
  std::uint64_t output = 0;
  bool lastBlockReached = false;
  for (;;) {
    if (remaining - pos < kBlockHeaderSize) break;
    if (available - pos < kBlockHeaderSize) return FrameWalk{.extent = pos + kBlockHeaderSize, .reach = 0};
    const BlockHeader block = parseBlockHeader(frame + pos);
    pos += kBlockHeaderSize;
    if (block.type == BlockType::reserved) break;
    const std::size_t storedLength = block.type == BlockType::rle ? 1 : block.blockSize;
    if (storedLength > remaining - pos) break;
    if (storedLength > available - pos) return FrameWalk{.extent = pos + storedLength, .reach = 0};
    output += block.type == BlockType::compressed ? header.blockSizeMax : block.blockSize;
    pos += storedLength;
    if (block.last) {
      lastBlockReached = true;
      break;
    }
  }
  // After the last block decompressFrame reads the checksum, when there is one.
  if (lastBlockReached && header.checksumFlag && remaining - pos >= kChecksumSize) pos += kChecksumSize;
  // With this much room past its start, every compressed block keeps its literals in the
  // output past its own reach (at most blockSizeMax literals), just as with any larger
  // capacity, and so writes no further than that.
  const std::uint64_t blockReach = 2 * std::uint64_t{header.blockSizeMax} + kLiteralsInOutputSlack + 1;
  return FrameWalk{.extent = pos, .reach = output + blockReach};
}

}  // namespace

std::uint64_t frameReach(const SegmentCursor& cursor) {
  return walkFrame(cursor.next, cursor.remaining, cursor.remaining).reach;
}

std::size_t frameBytesNeeded(const SegmentCursor& cursor, std::size_t available) {
  return walkFrame(cursor.next, std::min(available, cursor.remaining), cursor.remaining).extent;
}

namespace {

DecodeResult decodeFrames(DecodingContext* dctx, std::uint8_t* dst, std::size_t dstCapacity,
                          const std::uint8_t* ip, std::size_t remaining) {
  SegmentCursor cursor{.next = ip, .remaining = remaining, .frameDecoded = false};
  std::uint8_t* op = dst;
  std::size_t produced = 0;
  DecodeResult end = 0;
  while (advanceToFrame(&cursor, &end)) {
    const DecodeResult frameSize = decodeFrameAt(dctx, &cursor, op, dstCapacity - produced);
    DRUX_FORWARD_IF_ERROR(frameSize);
    // op stays null without a destination: nothing can have been written then.
    if (frameSize > 0) op += frameSize;
    produced += frameSize;
  }
  DRUX_FORWARD_IF_ERROR(end);
  return produced;
}

}  // namespace

DecodeResult decompressSegment(void* dst, std::size_t dstCapacity, const void* src, std::size_t srcSize) {
  DecodingContext* dctx = createDecodingContext();
  if (dctx == nullptr) return makeError(ErrorCode::memoryAllocation);
  const DecodeResult result =
      decodeFrames(dctx, static_cast<std::uint8_t*>(dst), dstCapacity, static_cast<const std::uint8_t*>(src), srcSize);
  freeDecodingContext(dctx);
  return result;
}

}  // namespace drux
