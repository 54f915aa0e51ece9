// Whether AddressSanitizer instruments this build, and how to tell it which bytes of a
// buffer are out of bounds when the buffer is larger than what it currently holds.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define DRUX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRUX_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef DRUX_ADDRESS_SANITIZER
#define DRUX_ADDRESS_SANITIZER 0
#endif

#if DRUX_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace drux {

inline void markUnusable(const void* bytes, std::size_t length) {
#if DRUX_ADDRESS_SANITIZER
  ASAN_POISON_MEMORY_REGION(bytes, length);
#else
  (void)bytes;
  (void)length;
#endif
}

inline void markUsable(const void* bytes, std::size_t length) {
#if DRUX_ADDRESS_SANITIZER
  ASAN_UNPOISON_MEMORY_REGION(bytes, length);
#else
  (void)bytes;
  (void)length;
#endif
}

}  // namespace drux
