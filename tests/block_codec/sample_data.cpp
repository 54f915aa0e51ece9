/*
 * Produces the bytes that the tests compress. Each generator seeds its own engine, so equal
 * arguments give equal bytes and calls do not affect one another. The geometric distribution is
 * left to the standard library, so textLike and skewedBytes may differ between platforms. Only
 * systemFile depends on the machine, and its callers must cope with an empty result.
 */
#include "sample_data.h"

#include <array>
#include <fstream>
#include <iterator>
#include <random>

namespace drux::pack::testing {

Bytes textLike(std::uint32_t seed, std::size_t size) {
  static constexpr std::array<const char*, 24> kWords = {
      "the",   "frame", "block", "of",      "and",    "literal", "match",  "offset",
      "table", "a",     "to",    "in",      "stream", "segment", "window", "decode",
      "bits",  "state", "code",  "history", "length", "is",      "with",   "repeat"};
  std::mt19937 rng(seed);
  std::geometric_distribution<unsigned> pick(0.18);
  Bytes out;
  out.reserve(size + 16);
  while (out.size() < size) {
    const char* word = kWords[pick(rng) % kWords.size()];
    while (*word) out.push_back(static_cast<std::uint8_t>(*word++));
    out.push_back(rng() % 11 == 0 ? '\n' : ' ');
  }
  // Cuts the last word short; a smaller size with the same seed therefore yields a prefix of the
  // larger output.
  out.resize(size);
  return out;
}

Bytes randomBytes(std::uint32_t seed, std::size_t size) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

Bytes skewedBytes(std::uint32_t seed, std::size_t size, unsigned alphabet) {
  std::mt19937 rng(seed);
  std::geometric_distribution<unsigned> pick(0.3);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(pick(rng) % alphabet);
  return out;
}

Bytes longRepeats(std::uint32_t seed, std::size_t size) {
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    const std::size_t chunk = 1 + rng() % 300;
    // The first chunks are always fresh, so that copies have at least 64 bytes to draw from.
    if (out.size() < 64 || rng() % 3 == 0) {
      for (std::size_t i = 0; i < chunk; ++i) out.push_back(static_cast<std::uint8_t>(rng() % 16));
    } else {
      const std::size_t distance = 1 + rng() % out.size();
      const std::size_t from = out.size() - distance;
      // A chunk longer than the distance reads bytes this loop has just added: distance 1 repeats
      // the last byte.
      for (std::size_t i = 0; i < chunk; ++i) out.push_back(out[from + i]);
    }
  }
  out.resize(size);
  return out;
}

Bytes systemFile(std::size_t maxSize, std::size_t skip) {
  for (const char* path : {"/usr/bin/cmake", "/usr/bin/gdb", "/usr/bin/perl", "/usr/bin/bash", "/bin/sh"}) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    in.seekg(static_cast<std::streamoff>(skip));
    Bytes out(maxSize);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(maxSize));
    // A file shorter than skip yields no bytes, and the next path is tried.
    out.resize(static_cast<std::size_t>(in.gcount()));
    if (!out.empty()) return out;
  }
  return {};
}

}  // namespace drux::pack::testing
