/*
 * Keeps one decode buffer for reuse, replacing it without copying when a request outgrows it, and
 * moves the usable/unusable boundary at each request.
 */
#include "undrux/segment_buffer.h"

#include <cstdlib>

#include "undrux/address_sanitizer.h"
#include "undrux/large_buffer.h"

namespace drux {

SegmentBuffer allocateSegmentBuffer(std::size_t size) {
  // Never empty, so that a segment of size 0 still has a destination.
  const std::size_t capacity = size > 0 ? size : 1;
  void* bytes = allocateLargeBuffer(capacity);
  if (bytes == nullptr) return SegmentBuffer{nullptr, 0};
  return SegmentBuffer{static_cast<std::uint8_t*>(bytes), capacity};
}

void freeSegmentBuffer(SegmentBuffer* buffer) {
  // The tail may still be marked from an earlier segmentDestination call, so the whole capacity is
  // made usable before the allocator takes it back.
  markUsable(buffer->bytes, buffer->capacity);
  std::free(buffer->bytes);
  *buffer = SegmentBuffer{nullptr, 0};
}

std::uint8_t* segmentDestination(SegmentBuffer* buffer, std::size_t size) {
  if (buffer->bytes == nullptr || buffer->capacity < size) {
    freeSegmentBuffer(buffer);
    *buffer = allocateSegmentBuffer(size);
    if (buffer->bytes == nullptr) return nullptr;
  }
  // An earlier, smaller request may have left part of this range marked.
  markUsable(buffer->bytes, size);
  markUnusable(buffer->bytes + size, buffer->capacity - size);
  return buffer->bytes;
}

}  // namespace drux
