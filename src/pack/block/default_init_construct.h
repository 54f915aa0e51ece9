// Element construction for allocators whose vectors leave new elements of plain types
// unwritten when they grow by resize(); construction with arguments goes on as usual.
#pragma once

#include <new>
#include <utility>

namespace drux::pack {

struct DefaultInitConstruct {
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

}  // namespace drux::pack
