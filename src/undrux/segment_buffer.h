// The output buffer that segments, or the frames of segments, are decoded into, one after
// the other.
//
// One buffer serves them all: it is sized for the largest, and a smaller one reuses its
// pages instead of taking a fresh zeroed page on its first write to each (it is a large
// buffer, see large_buffer.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace drux {

struct SegmentBuffer {
  std::uint8_t* bytes;  // nullptr when no buffer could be had
  std::size_t capacity;
};

// A buffer of at least `size` bytes, or an empty one (bytes nullptr) when memory cannot be had.
SegmentBuffer allocateSegmentBuffer(std::size_t size);
void freeSegmentBuffer(SegmentBuffer* buffer);

// Makes sure the buffer holds `size` bytes, replacing it by one of exactly that size when
// it is smaller, and returns where a segment of that size is to be decoded: nullptr when
// no buffer of that size can be had. Under AddressSanitizer the bytes past `size` are
// marked unusable, so that a decoder overrun is caught as if the buffer ended there.
std::uint8_t* segmentDestination(SegmentBuffer* buffer, std::size_t size);

}  // namespace drux
