// Times the packer's match finders alone: the given files are read into one buffer on huge
// pages (as drux reads its frames), then every frame is cut into blocks as drux cuts them
// and parsed at LEVEL, ROUNDS times over. Prints the fastest and the median round in
// milliseconds, the sequences found and the literals left (the last two are the same for
// two builds whose finders find the same matches). Without the entropy coding and the
// file traffic, a change to a finder moves this figure far above the noise that hides it
// in drux's own time; compare two builds by running them in turn.
//
//   finder_stage LEVEL ROUNDS FILE...

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pack/block/block_parser.h"
#include "pack/block/compression_level.h"
#include "pack/block/huge_pages.h"
#include "pack/block/segment_compressor.h"
#include "stage_blocks.h"

namespace pack = drux::pack;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: finder_stage LEVEL ROUNDS FILE...\n");
    return 2;
  }
  const pack::CompressOptions options = pack::optionsForLevel(std::atoi(argv[1]));
  const int rounds = std::max(1, std::atoi(argv[2]));
  std::vector<std::vector<std::uint8_t, pack::HugePageAllocator<std::uint8_t>>> files;
  for (int i = 3; i < argc; ++i) {
    const auto content = drux::bench::readWholeFile(argv[i]);
    if (!content) {
      std::fprintf(stderr, "finder_stage: cannot read %s\n", argv[i]);
      return 3;
    }
    files.emplace_back(content->begin(), content->end());
  }
  pack::CompressWorkspace workspace;
  pack::SequenceStore store;
  std::vector<double> times;
  std::size_t sequences = 0;
  std::size_t literals = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto begin = std::chrono::steady_clock::now();
    sequences = 0;
    literals = 0;
    for (const auto& content : files) {
      drux::bench::forEachBlock(options, workspace.parser, content.data(), content.size(),
                                [&](const std::uint8_t* blockStart, const std::uint8_t* blockEnd,
                                    pack::RepeatOffsets& reps, bool) {
                                  options.parser(workspace.parser, blockStart, blockEnd, reps, store);
                                  sequences += store.sequences.size();
                                  literals += store.literals.size();
                                });
    }
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("%.2f %.2f %zu %zu\n", times.front(), times[times.size() / 2], sequences, literals);
  return 0;
}
