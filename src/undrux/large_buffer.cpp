#include "undrux/large_buffer.h"

#include <sys/mman.h>

#include <cstdlib>

namespace drux {
namespace {

// Transparent huge pages come in this size; only a range aligned to it can use them.
constexpr std::size_t kHugePageSize = std::size_t{2} << 20;
// Below this, a buffer fits a few ordinary pages and alignment would only waste memory.
constexpr std::size_t kHugePageWorthwhile = kHugePageSize;

}  // namespace

void* allocateLargeBuffer(std::size_t size) {
  const std::size_t capacity = size > 0 ? size : 1;
  if (capacity < kHugePageWorthwhile) return std::malloc(capacity);
  void* bytes = nullptr;
  if (::posix_memalign(&bytes, kHugePageSize, capacity) != 0) return nullptr;
  ::madvise(bytes, capacity & ~(kHugePageSize - 1), MADV_HUGEPAGE);
  return bytes;
}

}  // namespace drux
