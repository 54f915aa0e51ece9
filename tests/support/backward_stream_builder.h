// Test-side backward bit stream writer: builds exact streams for the decoders' tests,
// independent of the encoder library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace drux::test {

// Appends values at the low end of a bit container, then the end marker and padding.
// Values are handed in the order a reader meets them and written in reverse.
class BackwardStreamBuilder {
 public:
  void add(std::uint64_t value, unsigned nbBits) { fields_.emplace_back(value, nbBits); }

  std::vector<std::uint8_t> finish() const {
    std::vector<std::uint8_t> bytes;
    std::size_t bitPos = 0;
    auto putBit = [&](unsigned bit) {
      if (bitPos / 8 >= bytes.size()) bytes.push_back(0);
      bytes[bitPos / 8] |= static_cast<std::uint8_t>(bit << (bitPos % 8));
      ++bitPos;
    };
    for (auto it = fields_.rbegin(); it != fields_.rend(); ++it) {
      for (unsigned i = 0; i < it->second; ++i) putBit(static_cast<unsigned>((it->first >> i) & 1));
    }
    putBit(1);
    return bytes;
  }

 private:
  std::vector<std::pair<std::uint64_t, unsigned>> fields_;
};

}  // namespace drux::test
