#include "undrux/segment_buffer.h"

#include <sys/mman.h>

#include <cstdlib>

#include "undrux/address_sanitizer.h"

namespace drux {
namespace {

// Transparent huge pages come in this size; only a range aligned to it can use them.
constexpr std::size_t kHugePageSize = std::size_t{2} << 20;
// Below this, a segment fits a few ordinary pages and alignment would only waste memory.
constexpr std::size_t kHugePageWorthwhile = kHugePageSize;

}  // namespace

SegmentBuffer allocateSegmentBuffer(std::size_t size) {
  SegmentBuffer buffer{nullptr, 0};
  // The allocation is never empty, so that a segment of size 0 still has a destination.
  const std::size_t capacity = size > 0 ? size : 1;
  void* bytes = nullptr;
  if (capacity >= kHugePageWorthwhile) {
    if (::posix_memalign(&bytes, kHugePageSize, capacity) != 0) bytes = nullptr;
    if (bytes != nullptr) ::madvise(bytes, capacity & ~(kHugePageSize - 1), MADV_HUGEPAGE);
  } else {
    bytes = std::malloc(capacity);
  }
  if (bytes == nullptr) return buffer;
  buffer.bytes = static_cast<std::uint8_t*>(bytes);
  buffer.capacity = capacity;
  return buffer;
}

void freeSegmentBuffer(SegmentBuffer* buffer) {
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
  markUsable(buffer->bytes, size);
  markUnusable(buffer->bytes + size, buffer->capacity - size);
  return buffer->bytes;
}

}  // namespace drux
