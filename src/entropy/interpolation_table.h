// The order in which a table description codes its cumulative counts: a pre-order walk
// of the halving tree over [0, 256], upper half before lower half, closed by (0, 0, 1).
// The last P entries are the same walk over [0, P] for every power of two P up to 256,
// so one table serves every alphabet size.
#pragma once

#include <array>
#include <cstdint>

namespace drux {

struct InterpolationEntry {
  std::uint32_t mid;
  std::uint32_t lo;
  std::uint32_t hi;
};

inline constexpr unsigned kInterpolationSize = 256;

namespace detail {

constexpr unsigned walkHalvingTree(std::array<InterpolationEntry, kInterpolationSize>& table, unsigned next,
                                   std::uint32_t lo, std::uint32_t hi) {
  if (hi - lo < 2) return next;
  const std::uint32_t mid = (lo + hi) / 2;
  table[next++] = InterpolationEntry{mid, lo, hi};
  next = walkHalvingTree(table, next, mid, hi);
  return walkHalvingTree(table, next, lo, mid);
}

constexpr std::array<InterpolationEntry, kInterpolationSize> makeInterpolationTable() {
  std::array<InterpolationEntry, kInterpolationSize> table{};
  const unsigned walked = walkHalvingTree(table, 0, 0, kInterpolationSize);
  table[walked] = InterpolationEntry{0, 0, 1};
  return table;
}

}  // namespace detail

inline constexpr std::array<InterpolationEntry, kInterpolationSize> interpolation_table =
    detail::makeInterpolationTable();

static_assert(interpolation_table[0].mid == 128 && interpolation_table[0].hi == 256);
static_assert(interpolation_table[kInterpolationSize - 2].mid == 1 &&
              interpolation_table[kInterpolationSize - 2].hi == 2);
static_assert(interpolation_table[kInterpolationSize - 1].mid == 0 &&
              interpolation_table[kInterpolationSize - 1].hi == 1);

}  // namespace drux
