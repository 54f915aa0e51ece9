// Compressed blocks from arbitrary bytes, straight into DRUX_decompressBlock_internal on
// a fresh context: literals section, sequences header with its tables, and sequence
// execution. Up to four blocks share the context, so treeless literals and repeated
// tables meet what earlier blocks left. Each block is copied to a buffer of exactly its
// size, so that a read past it is caught. Where the processor has BMI2, both variants
// decode the blocks and must agree exactly.
//
// Choices from the first bytes: block count, the frame's window (1 KiB to 128 KiB, the
// block maximum), whether there is a destination, the capacity (at most 1 MiB) and how
// much of it is earlier output that matches may reach back into. Each block but the
// last is preceded by its length in two bytes; the last takes the rest.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "block/compressed_block.h"
#include "fuzz_input.h"
#include "segment_stream/decoding_context.h"

namespace {

using drux::fuzz::require;

constexpr std::size_t kMaxCapacity = 1u << 20;
constexpr unsigned kMaxBlocks = 4;

struct Setup {
  std::uint32_t blockSizeMax;
  bool withDestination;
  std::size_t capacity;
  std::size_t history;  // bytes of earlier frame output before the first block
  std::vector<std::vector<std::uint8_t>> blocks;
};

struct Run {
  drux::DecodeResult results[kMaxBlocks] = {};
  std::uint8_t* output = nullptr;
  std::size_t produced = 0;  // including the history
};

Setup readSetup(drux::fuzz::FuzzInput in) {
  Setup setup;
  const std::uint8_t flags = in.takeByte();
  const unsigned blockCount = 1 + (flags & 3);
  setup.blockSizeMax = 1024u << ((flags >> 2) & 7);
  setup.withDestination = (flags & 0x20) == 0;
  setup.capacity = in.takeLE24() % (kMaxCapacity + 1);
  setup.history = in.takeLE16() % (setup.capacity + 1);
  for (unsigned b = 0; b < blockCount; ++b) {
    std::size_t length = in.size;
    if (b + 1 < blockCount) {
      length = in.takeLE16();
      if (length > in.size) length = in.size;
    }
    setup.blocks.emplace_back(in.data, in.data + length);
    in.data += length;
    in.size -= length;
  }
  return setup;
}

Run decodeBlocks(const Setup& setup, int bmi2Mode) {
  Run run;
  drux::setBmi2Override(bmi2Mode);
  drux::DecodingContext* dctx = drux::createDecodingContext();
  drux::setBmi2Override(-1);
  require(dctx != nullptr, "no decoding context");

  if (setup.withDestination) {
    run.output = static_cast<std::uint8_t*>(std::malloc(setup.capacity));
    for (std::size_t i = 0; i < setup.history; ++i) run.output[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
    run.produced = setup.history;
  }
  drux::resetDecodingContext(dctx, run.output);
  dctx->frameHeader.windowSize = setup.blockSizeMax;
  dctx->frameHeader.blockSizeMax = setup.blockSizeMax;
  dctx->frameHeader.frameContentSize = drux::kContentSizeUnknown;

  for (std::size_t b = 0; b < setup.blocks.size(); ++b) {
    const std::vector<std::uint8_t>& block = setup.blocks[b];
    auto* exact = static_cast<std::uint8_t*>(std::malloc(block.size()));
    if (!block.empty()) std::memcpy(exact, block.data(), block.size());
    std::uint8_t* const op = run.output == nullptr ? nullptr : run.output + run.produced;
    const std::size_t room = setup.capacity - run.produced;
    const drux::DecodeResult r = drux::DRUX_decompressBlock_internal(dctx, op, room, exact, block.size());
    std::free(exact);
    run.results[b] = r;
    if (drux::isError(r)) break;
    require(r <= room, "a block reported more bytes than its room");
    require(op != nullptr || r == 0, "a block reported bytes without a destination");
    run.produced += r;
  }
  drux::freeDecodingContext(dctx);
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Setup setup = readSetup(drux::fuzz::FuzzInput{data, size});
  const Run generic = decodeBlocks(setup, 0);
  if (drux::processorHasBmi2()) {
    const Run fast = decodeBlocks(setup, 1);
    require(std::memcmp(fast.results, generic.results, sizeof generic.results) == 0,
            "variants disagree on a block's result");
    if (generic.produced > 0) {
      require(std::memcmp(fast.output, generic.output, generic.produced) == 0, "variants disagree on the output");
    }
    std::free(fast.output);
  }
  std::free(generic.output);
  return 0;
}
