#include "pack/block/compression_level.h"

#include <algorithm>

namespace drux::pack {
namespace {

struct LevelPreset {
  BlockParser parser;
  unsigned hashLog;
  unsigned longHashLog;
  unsigned chainLog;
  unsigned searchDepth;
  unsigned lazyDepth;
  unsigned minMatch;
  unsigned windowLog;
  unsigned frameSizeLog;
  unsigned insertStep;
};

// Measured on a 106 MB image of a program and two source trees: the long table of
// 8-byte prefixes (reaching across the frame) and lazy matching buy the most; deeper
// chains and bigger tables buy less and cost more. Frames up to 128 MiB keep far
// repeats in reach; cutting them at 16 or 32 MiB costs under 1% and lets -T split a
// large segment. At the default, minimum matches of 4 bytes gain 2% over 5, and indexing
// only one position in 4 inside long matches costs 0.1% for less work. The default's own
// finder (buckets of two instead of chains, one lazy step only after short matches)
// packs 0.8% larger than chains searched 2 deep, in three quarters of the time; without
// the lazy step it would pack 7% larger. -2 runs it on tables half the size: 1.9% larger
// and a tenth faster, and still 4% smaller than the double hash at the same speed.
constexpr LevelPreset kPresets[kMaxLevel] = {
    {&parseDoubleHash, 16, 17, 0, 0, 0, 5, 24, 24, 1},
    {&parseFastLazy, 15, 17, 0, 0, 1, 4, 25, 25, 4},
    {&parseFastLazy, 16, 18, 0, 0, 1, 4, 25, 25, 4},
    {&parseHashChain, 16, 20, 16, 4, 1, 5, 26, 25, 1},
    {&parseHashChain, 17, 20, 17, 8, 1, 5, 26, 26, 1},
    {&parseHashChain, 17, 21, 18, 16, 2, 5, 26, 26, 1},
    {&parseHashChain, 18, 22, 20, 32, 2, 5, 27, 27, 1},
    {&parseHashChain, 18, 22, 22, 64, 2, 4, 27, 27, 1},
    {&parseHashChain, 20, 23, 23, 64, 2, 4, 27, 27, 1},
};

}  // namespace

CompressOptions optionsForLevel(int level) {
  const LevelPreset& preset = kPresets[std::clamp(level, kMinLevel, kMaxLevel) - 1];
  CompressOptions options;
  options.frameSize = std::size_t{1} << preset.frameSizeLog;
  options.parser = preset.parser;
  ParserParams& p = options.parserParams;
  p.hashLog = preset.hashLog;
  p.longHashLog = preset.longHashLog;
  p.chainLog = preset.chainLog;
  p.searchDepth = preset.searchDepth;
  p.lazyDepth = preset.lazyDepth;
  p.minMatch = preset.minMatch;
  p.windowLog = preset.windowLog;
  p.targetLength = 256;
  p.insertStep = preset.insertStep;
  return options;
}

}  // namespace drux::pack
