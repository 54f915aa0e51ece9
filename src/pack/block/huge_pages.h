// Large buffers that are filled once from start to end (packed streams, match finder
// tables) fault in one 4 KiB page at a time, and on a virtual machine each fault is
// dear. Asking for transparent huge pages turns 512 of those faults into one.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#include "pack/block/default_init_construct.h"

namespace drux::pack {

// Advises huge pages for the whole 2 MiB-aligned pages inside [start, start + size).
// Only a hint: nothing changes where the system does not offer them.
void adviseHugePages(void* start, std::size_t size);

// For the match finders' tables, which are probed at random: an allocation of
// kHugeFrom bytes or more starts on a 2 MiB boundary and is rounded up to whole huge
// pages, all of them advised, so that a probe needs one address translation entry per
// 2 MiB instead of per 4 KiB (with 4 KiB pages most probes of a table larger than the
// first translation cache also miss in it). Smaller ones come from operator new.
// Growing by resize() leaves new elements unwritten (a table that must start cleared is
// filled with assign), so that the pages of a table never used are never touched.
template <class T>
struct HugePageAllocator : DefaultInitConstruct {
  using value_type = T;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static constexpr std::size_t kHugeFrom = std::size_t{256} << 10;

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugeFrom) return static_cast<T*>(::operator new(bytes));
    const std::size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p == nullptr) throw std::bad_alloc();
    adviseHugePages(p, rounded);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) < kHugeFrom) {
      ::operator delete(p);
    } else {
      std::free(p);
    }
  }
  template <class U>
  bool operator==(const HugePageAllocator<U>&) const { return true; }
};

}  // namespace drux::pack
