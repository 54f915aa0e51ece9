// Compression levels: one number from fastest to smallest that picks the match finder,
// its tables and the frame size. Everything else in CompressOptions keeps its automatic
// choice.
#pragma once

#include "pack/block/compress_options.h"

namespace drux::pack {

inline constexpr int kMinLevel = 1;
inline constexpr int kMaxLevel = 9;
inline constexpr int kDefaultLevel = 3;

// optionsForLevel clamps; drux and the C interface refuse a level outside the range instead.
constexpr bool validLevel(int level) { return level >= kMinLevel && level <= kMaxLevel; }

// Options for `level` (clamped to kMinLevel..kMaxLevel). The frame size is part of the
// level, never of the thread count, so the output is the same however many threads pack.
CompressOptions optionsForLevel(int level);

}  // namespace drux::pack
