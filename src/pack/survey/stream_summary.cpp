/*
 * Walks a segment stream frame by frame and tallies its structure without decoding anything.
 * inspectStream steps over skippable frames itself and hands the rest to inspectFrame, which
 * measures the header, hops from block to block and passes compressed blocks to
 * inspectCompressedBlock. All three add to one StreamSummary as they go, so after a failure the
 * error text stands beside the counts gathered up to that point.
 */
#include "pack/survey/stream_summary.h"

#include <algorithm>

#include "common/little_endian.h"
#include "segment_stream/frame_format.h"

namespace drux::pack {
namespace {



// Reads the literals header's type and stream count and the sequences header that
// follows the literals section.
bool inspectCompressedBlock(const std::uint8_t* block, std::size_t size, StreamSummary& summary) {
  if (size < 2) return false;
  const unsigned type = block[0] & 3u;
  const unsigned sizeFormat = (block[0] >> 2) & 3u;
  std::size_t literalsSectionSize = 0;
  if (type <= 1) {
    const std::size_t headerSize = sizeFormat == 1 ? 2 : sizeFormat == 3 ? 3 : 1;
    if (size < headerSize) return false;
    const std::uint64_t header = loadLEBytes(block, headerSize);
    // A one-byte header has a 5-bit count starting at bit 3; the longer ones start it at bit 4.
    // For example, 0x28 is raw with count 5, so the section takes 1 + 5 = 6 bytes.
    const std::uint64_t count = headerSize == 1 ? header >> 3 : header >> 4;
    literalsSectionSize = headerSize + (type == 0 ? count : 1);
    ++summary.literals[type == 0 ? kRawLiterals : kRleLiterals];
  } else {
    const std::size_t headerSize = sizeFormat <= 1 ? 3 : sizeFormat == 2 ? 4 : 5;
    const unsigned sizeBits = sizeFormat <= 1 ? 10 : sizeFormat == 2 ? 14 : 18;
    if (size < headerSize) return false;
    const std::uint64_t header = loadLEBytes(block, headerSize);
    // Above the 4 type and format bits lie two fields of sizeBits each, decoded size then
    // compressed size; only the second is needed to find the section's end.
    const std::uint64_t compressed = (header >> (4 + sizeBits)) & ((std::uint64_t{1} << sizeBits) - 1);
    literalsSectionSize = headerSize + compressed;
    if (type == 3) {
      ++summary.literals[kTreelessLiterals];
    } else {
      ++summary.literals[sizeFormat == 0 ? kHuffman1StreamLiterals : kHuffman4StreamLiterals];
    }
  }
  // At least one byte must remain, because the sequences header is read next.
  if (literalsSectionSize >= size) return false;
  const std::uint8_t* seq = block + literalsSectionSize;
  const std::size_t left = size - literalsSectionSize;
  std::uint64_t count = seq[0];
  std::size_t countBytes = 1;
  if (seq[0] == 255) {
    if (left < 3) return false;
    count = loadLE16(seq + 1) + 0x7F00;
    countBytes = 3;
  } else if (seq[0] >= 128) {
    if (left < 2) return false;
    // Bytes 0x81 0x05 give (1 << 8) + 5 = 261 sequences.
    count = ((seq[0] - 128u) << 8) + seq[1];
    countBytes = 2;
  }
  summary.sequences += count;
  // With no sequences there is no modes byte to read.
  if (count == 0) return true;
  if (left <= countBytes) return false;
  const std::uint8_t modes = seq[countBytes];
  // The fields sit in bits 7-6, 5-4 and 3-2; the low two bits are ignored.
  for (unsigned field = 0; field < 3; ++field) ++summary.tableModes[field][(modes >> (6 - 2 * field)) & 3u];
  return true;
}

// Walks one regular frame from `p`; returns its length, or 0 when it cannot be walked.
std::size_t inspectFrame(const std::uint8_t* p, std::size_t left, StreamSummary& summary) {
  if (left < kFrameMagicSize + 1 || loadLE32(p) != kFrameMagic) {
    summary.error = "not a frame";
    return 0;
  }
  const std::uint8_t descriptor = p[4];
  const unsigned sizeFlag = descriptor >> 6;
  const bool singleSegment = (descriptor >> 5) & 1u;
  const bool checksum = (descriptor >> 2) & 1u;
  const std::size_t sizeBytes = sizeFlag == 0 && singleSegment ? 1 : kContentSizeFieldSize[sizeFlag];
  const std::size_t headerSize = kFrameMagicSize + 1 + (singleSegment ? 0 : 1) + kDictIDFieldSize[descriptor & 3u] + sizeBytes;
  if (left < headerSize) {
    summary.error = "truncated frame header";
    return 0;
  }
  std::uint64_t contentSize = 0;
  if (sizeBytes > 0) {
    // The content size is the header's last field, so it is located back from the header's end.
    contentSize = loadLEBytes(p + headerSize - sizeBytes, sizeBytes) + (sizeBytes == 2 ? kTwoByteContentSizeBase : 0);
    summary.statedContentSize += contentSize;
  } else {
    ++summary.framesWithoutSize;
  }
  std::uint64_t window = contentSize;
  if (!singleSegment) {
    const std::uint8_t wd = p[5];
    const unsigned windowLog = kWindowLogMin + (wd >> 3);
    const std::uint64_t base = std::uint64_t{1} << std::min(windowLog, 63u);
    // The low three bits add eighths of the base: 0x0B gives 2048 + 3 * 256 = 2816.
    window = base + (base >> 3) * (wd & 7u);
  }
  summary.largestWindow = std::max(summary.largestWindow, window);
  // Counted before the blocks are walked, so a frame that fails later is still included.
  ++summary.frames;
  summary.checksummedFrames += checksum;

  std::size_t at = headerSize;
  for (;;) {
    // `at` never exceeds `left`, which keeps this unsigned subtraction from wrapping.
    if (left - at < kBlockHeaderSize) {
      summary.error = "truncated block header";
      return 0;
    }
    const std::uint64_t header = loadLE24(p + at);
    at += kBlockHeaderSize;
    const bool last = header & 1u;
    const unsigned type = (header >> 1) & 3u;
    const std::size_t blockSize = header >> 3;
    // An RLE block stores one byte whatever its size field says, as that field gives the decoded
    // length.
    const std::size_t stored = type == 1 ? 1 : blockSize;
    if (type == 3 || stored > left - at) {
      summary.error = type == 3 ? "reserved block type" : "truncated block";
      return 0;
    }
    if (type == 0) ++summary.rawBlocks;
    if (type == 1) ++summary.rleBlocks;
    if (type == 2) {
      ++summary.compressedBlocks;
      if (!inspectCompressedBlock(p + at, blockSize, summary)) {
        summary.error = "malformed compressed block";
        return 0;
      }
    }
    at += stored;
    if (last) break;
  }
  if (checksum) {
    if (left - at < kChecksumSize) {
      summary.error = "truncated checksum";
      return 0;
    }
    at += kChecksumSize;
  }
  return at;
}

}  // namespace

StreamSummary inspectStream(ByteView stream) {
  StreamSummary summary;
  const std::uint8_t* p = stream.data();
  std::size_t left = stream.size();
  while (left > 0) {
    if (left >= kSkippableHeaderSize && (loadLE32(p) & kSkippableMagicMask) == kSkippableMagicBase) {
      const std::uint64_t frameSize = loadLE32(p + 4);
      if (frameSize > left - kSkippableHeaderSize) {
        summary.error = "truncated skippable frame";
        return summary;
      }
      ++summary.skippableFrames;
      p += kSkippableHeaderSize + frameSize;
      left -= kSkippableHeaderSize + frameSize;
      continue;
    }
    const std::size_t length = inspectFrame(p, left, summary);
    // A walked frame is never empty, so 0 can only mean failure, with the error already set.
    if (length == 0) return summary;
    p += length;
    left -= length;
  }
  return summary;
}

}  // namespace drux::pack
