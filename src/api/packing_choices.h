// SPDX-License-Identifier: MIT
// The choices the C interface passes on to the packer: levels and thread counts, read
// as the drux command reads them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>

#include "drux/drux.h"
#include "pack/block/compression_level.h"

namespace drux::api {

static_assert(DRUX_MIN_LEVEL == pack::kMinLevel && DRUX_MAX_LEVEL == pack::kMaxLevel &&
              DRUX_DEFAULT_LEVEL == pack::kDefaultLevel);

// The packer clamps levels; the interface refuses those outside the range instead.
inline bool validLevel(int level) { return level >= pack::kMinLevel && level <= pack::kMaxLevel; }

// 0 asks for one thread per processor.
inline unsigned threadCount(unsigned requested) {
  return requested != 0 ? requested : std::max(1u, std::thread::hardware_concurrency());
}

// drux_compress_bound: the most bytes packing `size` bytes can give at any level.
std::size_t compressBound(std::size_t size);

}  // namespace drux::api
