// Seeded inputs shared by the entropy round-trip tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace drux::pack::test {

// A value in [0, n).
inline unsigned pick(std::mt19937& rng, unsigned n) { return static_cast<unsigned>(rng() % n); }

enum class Shape { skewed, uniform, oneSymbol, twoSymbols, everySymbol };

inline const char* shapeName(Shape shape) {
  switch (shape) {
    case Shape::skewed:
      return "skewed";
    case Shape::uniform:
      return "uniform";
    case Shape::oneSymbol:
      return "oneSymbol";
    case Shape::twoSymbols:
      return "twoSymbols";
    case Shape::everySymbol:
      return "everySymbol";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

// The tests loop over this list or index it with seed % 5, so a new shape must be added here and
// that divisor changed with it.
inline constexpr Shape kAllShapes[] = {Shape::skewed, Shape::uniform, Shape::oneSymbol, Shape::twoSymbols,
                                       Shape::everySymbol};

// size symbols of values 0..maxSV with the given shape. everySymbol makes every value
// occur at least once when size allows.
inline std::vector<std::uint8_t> makeSymbols(Shape shape, std::size_t size, unsigned maxSV, std::uint32_t seed) {
  // The generator's numbers are fixed by the standard but the distributions' are not, so a seed
  // repeats its symbols only under the same standard library.
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(size);
  // The result is one byte, so maxSV may be at most 255.
  auto draw = [&](unsigned hi) {
    return static_cast<std::uint8_t>(std::uniform_int_distribution<unsigned>(0, hi)(rng));
  };
  switch (shape) {
    case Shape::skewed: {
      std::geometric_distribution<unsigned> geometric(0.05 + 0.5 * std::uniform_real_distribution<double>(0, 1)(rng));
      const unsigned offset = draw(maxSV);
      // The offset moves the peak away from 0 and the remainder wraps the tail: with maxSV 11,
      // offset 10 and a draw of 3 the symbol is 13 % 12 = 1.
      for (auto& s : out) s = static_cast<std::uint8_t>((offset + geometric(rng)) % (maxSV + 1));
      break;
    }
    case Shape::uniform:
      for (auto& s : out) s = draw(maxSV);
      break;
    case Shape::oneSymbol:
      std::fill(out.begin(), out.end(), draw(maxSV));
      break;
    case Shape::twoSymbols: {
      // b is a moved on by 1 to maxSV places, so the two differ: maxSV 4, a = 3 and a draw of 2
      // give 6 % 5 = 1. With maxSV 0 the bound maxSV - 1 would wrap, so this shape needs at least
      // 1.
      const std::uint8_t a = draw(maxSV), b = static_cast<std::uint8_t>((a + 1 + draw(maxSV - 1)) % (maxSV + 1));
      const double pa = std::uniform_real_distribution<double>(0.01, 0.99)(rng);
      for (auto& s : out) s = std::bernoulli_distribution(pa)(rng) ? a : b;
      break;
    }
    case Shape::everySymbol:
      for (std::size_t i = 0; i < size; ++i) out[i] = i <= maxSV ? static_cast<std::uint8_t>(i) : draw(maxSV);
      std::shuffle(out.begin(), out.end(), rng);
      break;
  }
  return out;
}

// Symbols index the counts unchecked, so none may exceed maxSV.
inline std::vector<unsigned> histogramOf(const std::vector<std::uint8_t>& symbols, unsigned maxSV) {
  std::vector<unsigned> counts(maxSV + 1, 0);
  for (auto s : symbols) ++counts[s];
  return counts;
}

// Text-like bytes: words from a small vocabulary, for literals closer to real data.
inline std::vector<std::uint8_t> makeText(std::size_t size, std::uint32_t seed) {
  static const char* const words[] = {"the ",     "segment ", "frame ", "of ",     "block ", "and ",
                                      "literal ", "table, ",  "0x1F ",  "image\n", "State ", "(offset) "};
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out;
  while (out.size() < size) {
    const std::string w = words[std::uniform_int_distribution<std::size_t>(0, std::size(words) - 1)(rng)];
    out.insert(out.end(), w.begin(), w.end());
  }
  // The loop stops at a whole word, so the last one may be cut here.
  out.resize(size);
  return out;
}

}  // namespace drux::pack::test
