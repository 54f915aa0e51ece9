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
  unsigned targetLength;
  bool binaryTree;
  unsigned splitDepth;
  unsigned extraPasses;
  bool gapSteps;
  bool cutByCost;
  unsigned shortestLiteralCodeLimit;  // new literal tables try limits from this one to 11
};

// Measured on a 106 MB image of a program and two source trees: the long table of
// 8-byte prefixes (reaching across the frame) and lazy matching buy the most; deeper
// chains and bigger tables buy less and cost more. Frames up to 128 MiB keep far
// repeats in reach; cutting them at 16 or 32 MiB costs under 1% and lets -T split a
// large segment. At the default, minimum matches of 4 bytes gain 2% over 5, and indexing
// only one position in 4 inside long matches costs 0.1% for less work. The default's own
// finder (buckets of two instead of chains, one lazy step only after short matches)
// packs 0.8% larger than chains searched 2 deep, in three quarters of the time; without
// the lazy step it would pack 7% larger. -2 runs it on tables half the size: 1.7% larger
// and a tenth faster, and still 4% smaller than the double hash at the same speed. From
// -8 on the optimal parser over binary trees takes over: 8% smaller than the chains at
// -7 for about 5 times the work; at -9 trees filing 3-byte prefixes and walked deeper
// gain 4.6% more, most on the program; a second pass over each block, priced by the first
// and on the matches it found, takes 0.22% more off for about 15% more parsing time. The
// trees cover the whole frame, so they need no table of 8-byte prefixes beside them. From -4 on blocks are cut in halves and
// quarters (eighths from -7) where separate tables pay: 0.65% (0.83%) smaller at -6 for
// a few percent more time; at -3 the extra entropy coding would cost too much time. -9
// cuts down to sixteenths, each at the boundary where the two sides' symbols cost least
// apart rather than at the middle: 0.45% smaller, most on source trees whose files end
// inside blocks; its new literal tables try every longest-code limit from 8 bits up and
// keep the cheapest: 0.03% more (one package-merge run gives every limit).
constexpr LevelPreset kPresets[kMaxLevel] = {
    {&parseDoubleHash, 16, 17, 0, 0, 0, 5, 24, 24, 1, 256, false, 0, 0, false, false, 11},
    {&parseFastLazy, 15, 17, 0, 0, 1, 4, 25, 25, 4, 256, false, 0, 0, false, false, 11},
    {&parseFastLazy, 16, 18, 0, 0, 1, 4, 25, 25, 4, 256, false, 0, 0, false, false, 11},
    {&parseHashChain, 16, 20, 16, 4, 1, 5, 26, 25, 1, 256, false, 2, 0, false, false, 11},
    {&parseHashChain, 17, 20, 17, 8, 1, 5, 26, 26, 1, 256, false, 2, 0, false, false, 11},
    {&parseHashChain, 17, 21, 18, 16, 2, 5, 26, 26, 1, 256, false, 2, 0, false, false, 11},
    {&parseHashChain, 18, 22, 20, 32, 2, 5, 27, 27, 1, 256, false, 3, 0, false, false, 11},
    {&parseOptimal, 18, 0, 27, 8, 0, 4, 27, 27, 1, 64, true, 3, 0, false, false, 11},
    {&parseOptimal, 20, 0, 27, 32, 0, 3, 27, 27, 1, 512, true, 4, 1, true, true, 8},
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
  p.targetLength = preset.targetLength;
  p.insertStep = preset.insertStep;
  p.binaryTree = preset.binaryTree;
  p.reparseFirstBlock = preset.binaryTree;
  p.extraPasses = preset.extraPasses;
  p.gapSteps = preset.gapSteps;
  options.splitDepth = preset.splitDepth;
  options.cutByCost = preset.cutByCost;
  options.shortestLiteralCodeLimit = preset.shortestLiteralCodeLimit;
  return options;
}

}  // namespace drux::pack
