// SPDX-License-Identifier: MIT
// Segment streams through the C interface: decoding with the decoder undrux uses, packing
// with the packer's entry point and the level presets drux uses.
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "api/api_result.h"
#include "api/packing_choices.h"
#include "drux/drux.h"
#include "pack/block/parallel_compressor.h"
#include "segment_stream/segment_stream.h"

namespace drux::api {
namespace {

// Smallest frame any level cuts its input into (frame size 0: one frame for everything).
std::size_t smallestFrameSize() {
  static const std::size_t smallest = [] {
    std::size_t s = std::numeric_limits<std::size_t>::max();
    for (int level = pack::kMinLevel; level <= pack::kMaxLevel; ++level) {
      const std::size_t frameSize = pack::optionsForLevel(level).frameSize;
      if (frameSize != 0) s = std::min(s, frameSize);
    }
    return s;
  }();
  return smallest;
}

// A block is written compressed only when that is smaller than storing it raw, so a
// stream is never larger than its content stored in raw blocks: the content, a 3-byte
// header for each block (counted here for blocks of 16 KiB, the smallest a 128 KiB block
// is split into, and one more), and for each frame its header (at most 18 bytes), its
// checksum (4) and a last block's header, rounded up to 32.
constexpr std::size_t kBlockOverheadSpan = 16 * 1024;
constexpr std::size_t kBlockHeaderSize = 3;
constexpr std::size_t kFrameOverhead = 32;

}  // namespace

std::size_t compressBound(std::size_t size) {
  if (size > std::numeric_limits<std::size_t>::max() / 2) return 0;
  return size + kBlockHeaderSize * (size / kBlockOverheadSpan + 1) + kFrameOverhead * (size / smallestFrameSize() + 1);
}

namespace {

std::size_t compressSegment(void* dst, std::size_t dstCapacity, const void* src, std::size_t srcSize, int level,
                            unsigned threads, bool checksum) {
  if (!validLevel(level)) return errorResult(ErrorCode::levelOutOfRange);
  if (missingSource(src, srcSize)) return errorResult(ErrorCode::srcBufferWrong);
  if (missingDestination(dst, dstCapacity)) return errorResult(ErrorCode::dstBufferNull);

  pack::CompressOptions options = pack::optionsForLevel(level);
  options.checksum = checksum;
  const std::array<pack::ByteView, 1> input = {pack::ByteView(static_cast<const std::uint8_t*>(src), srcSize)};
  const std::vector<pack::Bytes> streams = pack::compressSegments(input, options, threadCountFor(threads));
  const pack::Bytes& stream = streams[0];
  if (stream.size() > dstCapacity) return errorResult(ErrorCode::dstSizeTooSmall);
  if (!stream.empty()) std::memcpy(dst, stream.data(), stream.size());
  return stream.size();
}

}  // namespace
}  // namespace drux::api

extern "C" {

size_t drux_decompress_segment(void* dst, size_t dst_capacity, const void* src, size_t src_size) {
  using namespace drux::api;
  if (missingSource(src, src_size)) return errorResult(drux::ErrorCode::srcBufferWrong);
  if (missingDestination(dst, dst_capacity)) return errorResult(drux::ErrorCode::dstBufferNull);
  return guarded([&] { return fromDecodeResult(drux::decompressSegment(dst, dst_capacity, src, src_size)); });
}

size_t drux_compress_bound(size_t src_size) { return drux::api::compressBound(src_size); }

size_t drux_compress_segment(void* dst, size_t dst_capacity, const void* src, size_t src_size, int level) {
  return drux::api::guarded([&] { return drux::api::compressSegment(dst, dst_capacity, src, src_size, level, 1, true); });
}

size_t drux_compress_segment_ex(void* dst, size_t dst_capacity, const void* src, size_t src_size, int level,
                                unsigned threads, int checksum) {
  return drux::api::guarded(
      [&] { return drux::api::compressSegment(dst, dst_capacity, src, src_size, level, threads, checksum != 0); });
}

}  // extern "C"
