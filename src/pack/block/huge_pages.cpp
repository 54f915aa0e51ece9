/*
 * Rounds a buffer's bounds inward to 2 MiB multiples and hands what remains to madvise, whose
 * result is ignored.
 */
#include "pack/block/huge_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace drux::pack {

void adviseHugePages(void* start, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
  // Bounds of 2.5 and 3 MiB give first = 4 MiB and last = 2 MiB, so last - first would wrap
  // without this check.
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)start;
  (void)size;
#endif
}

}  // namespace drux::pack
