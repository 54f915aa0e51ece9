// Times the entropy coding of the packer alone: every block of the given files is parsed
// once at LEVEL (frames and blocks as drux cuts them), then the block bodies (literals and
// sequences sections, with the tables carried from block to block within a frame) are
// written from the stored sequences ROUNDS times. Prints the fastest and the median
// round in milliseconds and the bodies' total size. Without the finders and the file
// reads and writes, a change to the coding moves this figure far above the noise that
// hides it in drux's own time; compare two builds by running them in turn.
//
//   entropy_stage LEVEL ROUNDS FILE...

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pack/block/block_parser.h"
#include "pack/block/block_writer.h"
#include "pack/block/compression_level.h"
#include "pack/block/segment_compressor.h"
#include "stage_blocks.h"

namespace {

namespace pack = drux::pack;

struct StoredBlock {
  pack::SequenceStore store;
  bool startsFrame;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: entropy_stage LEVEL ROUNDS FILE...\n");
    return 2;
  }
  const pack::CompressOptions options = pack::optionsForLevel(std::atoi(argv[1]));
  const int rounds = std::max(1, std::atoi(argv[2]));
  std::vector<StoredBlock> blocks;
  pack::CompressWorkspace workspace;
  for (int i = 3; i < argc; ++i) {
    const auto content = drux::bench::readWholeFile(argv[i]);
    if (!content) {
      std::fprintf(stderr, "entropy_stage: cannot read %s\n", argv[i]);
      return 3;
    }
    drux::bench::forEachBlock(options, workspace.parser, content->data(), content->size(),
                              [&](const std::uint8_t* blockStart, const std::uint8_t* blockEnd,
                                  pack::RepeatOffsets& reps, bool startsFrame) {
                                StoredBlock& block = blocks.emplace_back();
                                block.startsFrame = startsFrame;
                                options.parser(workspace.parser, blockStart, blockEnd, reps, block.store);
                              });
  }
  std::vector<double> times;
  std::size_t bytes = 0;
  std::vector<std::uint8_t> body;
  for (int round = 0; round < rounds; ++round) {
    const auto begin = std::chrono::steady_clock::now();
    pack::FrameTables tables;
    pack::CompressStats record;
    bytes = 0;
    for (const StoredBlock& block : blocks) {
      if (block.startsFrame) tables = pack::FrameTables{};
      body.clear();
      pack::writeCompressedBlockBody(body, block.store, tables, options, record);
      bytes += body.size();
    }
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("%.2f %.2f %zu\n", times.front(), times[times.size() / 2], bytes);
  return 0;
}
