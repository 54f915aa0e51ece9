// Splits a fuzz input into the choices a target takes from its first bytes and the data
// that follows. Reading past the end gives zeros, so every input is usable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace drux::fuzz {

struct FuzzInput {
  const std::uint8_t* data;
  std::size_t size;

  std::uint8_t takeByte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::uint32_t takeLE16() { return takeByte() | static_cast<std::uint32_t>(takeByte()) << 8; }
  std::uint32_t takeLE24() { return takeLE16() | static_cast<std::uint32_t>(takeByte()) << 16; }
};

// A property every input must keep was broken: report it and stop, so that libFuzzer
// keeps the input as a crash.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz property broken: %s\n", what);
  std::abort();
}

inline void require(bool holds, const char* what) {
  if (!holds) fail(what);
}

}  // namespace drux::fuzz
