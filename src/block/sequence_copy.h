// Chunked copies for sequence execution. They trade exactness for speed: each may write
// and read a little past the bytes it must copy, and the caller guarantees the slack.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "segment_stream/decoding_context.h"

#define DRUX_FORCE_INLINE inline __attribute__((always_inline))

namespace drux {

inline constexpr std::size_t kCopyChunk = 16;
inline constexpr std::size_t kShortOffsetChunk = 8;
// A match of offset 16 or more starts with two whole chunks, whatever its length.
inline constexpr std::size_t kMatchChunks = 2 * kCopyChunk;

// A literal copy writes less than one chunk past its end. A match copy writes at most two
// chunks from its start (a 3-byte match is exceeded by 29 bytes; with short offsets its
// first 8 bytes exceed it by 5), or less than one chunk past its end when longer. Both
// therefore stay inside the overlength that every output limit and literal store keeps.
static_assert(kCopyChunk <= kWildcopyOverlength);
static_assert(kMatchChunks <= kWildcopyOverlength);
static_assert(kShortOffsetChunk <= kCopyChunk);

// Load before store: source and destination may overlap by less than a chunk.
DRUX_FORCE_INLINE void copy4(void* dst, const void* src) {
  std::uint32_t v;
  std::memcpy(&v, src, sizeof v);
  std::memcpy(dst, &v, sizeof v);
}

DRUX_FORCE_INLINE void copy8(void* dst, const void* src) {
  std::uint64_t v;
  std::memcpy(&v, src, sizeof v);
  std::memcpy(dst, &v, sizeof v);
}

DRUX_FORCE_INLINE void copy16(void* dst, const void* src) {
  std::uint8_t v[kCopyChunk];
  std::memcpy(v, src, kCopyChunk);
  std::memcpy(dst, v, kCopyChunk);
}

// Copies `length` bytes in 16-byte chunks, at least one chunk. Writes and reads stop less
// than 16 bytes past dst + length and src + length. Correct for overlapping ranges as
// long as dst - src >= 16: every chunk then reads only bytes already final.
// One index steps both ends, so that a chunk costs a load, a store, an add and the test.
DRUX_FORCE_INLINE void wildcopy16(std::uint8_t* dst, const std::uint8_t* src, std::size_t length) {
  std::size_t copied = 0;
  do {
    copy16(dst + copied, src + copied);
    copied += kCopyChunk;
  } while (copied < length);
}

// As wildcopy16 with 8-byte chunks, for distances of 8 to 15.
DRUX_FORCE_INLINE void wildcopy8(std::uint8_t* dst, const std::uint8_t* src, std::size_t length) {
  std::size_t copied = 0;
  do {
    copy8(dst + copied, src + copied);
    copied += kShortOffsetChunk;
  } while (copied < length);
}

// Spreading a match of offset 1 to 7: the first four bytes go one by one, the next four
// come from dec32table[offset] bytes further on, and the source then moves so that it
// lies a multiple of the offset, and at least 8 bytes, behind the destination.
inline constexpr std::array<std::uint8_t, 8> dec32table = {0, 1, 2, 1, 4, 4, 4, 4};
inline constexpr std::array<std::uint8_t, 8> dec64table = {8, 8, 8, 7, 8, 9, 10, 11};

// Writes the first 8 bytes of a match whose offset is below 16, and returns the source
// from which the rest can be copied in 8-byte chunks to op + 8.
DRUX_FORCE_INLINE const std::uint8_t* copyFirstShortOffsetChunk(std::uint8_t* op, const std::uint8_t* match,
                                                                 std::size_t offset) {
  if (offset >= kShortOffsetChunk) {
    copy8(op, match);
    return match + kShortOffsetChunk;
  }
  op[0] = match[0];
  op[1] = match[1];
  op[2] = match[2];
  op[3] = match[3];
  match += dec32table[offset];
  copy4(op + 4, match);
  // One signed step (between -3 and 0) keeps the pointer inside the history.
  return match + (static_cast<std::ptrdiff_t>(kShortOffsetChunk) - dec64table[offset]);
}

}  // namespace drux
