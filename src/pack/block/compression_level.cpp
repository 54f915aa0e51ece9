#include "pack/block/compression_level.h"

#include <algorithm>

namespace drux::pack {

CompressOptions optionsForLevel(int level) {
  level = std::clamp(level, kMinLevel, kMaxLevel);
  CompressOptions options;
  options.frameSize = std::size_t{16} << 20;
  options.parser = &parseGreedyHash;
  options.parserParams.hashLog = level <= 2 ? 15 : 17;
  options.parserParams.minMatch = level <= 2 ? 5 : 4;
  return options;
}

}  // namespace drux::pack
