// SPDX-License-Identifier: MIT
// The choices the C interface passes on to the packer: levels and thread counts, read
// as the drux command reads them.
#pragma once

#include <cstddef>

#include "drux/drux.h"
#include "pack/block/compression_level.h"
#include "pack/block/parallel_compressor.h"

namespace drux::api {

static_assert(DRUX_MIN_LEVEL == pack::kMinLevel && DRUX_MAX_LEVEL == pack::kMaxLevel &&
              DRUX_DEFAULT_LEVEL == pack::kDefaultLevel);

using pack::threadCountFor;
using pack::validLevel;

// drux_compress_bound: the most bytes packing `size` bytes can give at any level.
std::size_t compressBound(std::size_t size);

}  // namespace drux::api
