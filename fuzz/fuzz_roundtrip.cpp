// Round trip: arbitrary bytes packed by the encoder with a level or knobs taken from the
// first input bytes (every literals kind, block kind and table mode can be forced; frame
// and block sizes, checksums, content sizes and the match finder's parameters vary), then decoded
// into a buffer of exactly their size. Any failure or difference aborts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz_input.h"
#include "pack/block/compress_options.h"
#include "pack/block/compression_level.h"
#include "pack/block/segment_compressor.h"
#include "pack/frame/frame_writer.h"
#include "segment_stream/segment_stream.h"

namespace {

using drux::fuzz::require;
namespace pack = drux::pack;

pack::TableModeChoice tableMode(std::uint8_t byte) { return static_cast<pack::TableModeChoice>(byte % 5); }

pack::CompressOptions readOptions(drux::fuzz::FuzzInput& in) {
  // A level sets the match finder, its tables and the frame size; the forced forms below
  // apply on top of it.
  const std::uint8_t level = in.takeByte();
  const bool useLevel = (level & 0x80) != 0;
  pack::CompressOptions options = useLevel ? pack::optionsForLevel(level % pack::kMaxLevel + 1) : pack::CompressOptions{};
  options.literals = static_cast<pack::LiteralsChoice>(in.takeByte() % 6);
  options.blocks = static_cast<pack::BlockChoice>(in.takeByte() % 4);
  options.literalLengthMode = tableMode(in.takeByte());
  options.offsetMode = tableMode(in.takeByte());
  options.matchLengthMode = tableMode(in.takeByte());
  const std::uint8_t flags = in.takeByte();
  options.checksum = (flags & 1) != 0;
  options.contentSize = (flags & 2) != 0;
  if ((flags & 4) != 0) options.parser = &pack::parseLiteralsOnly;
  if (useLevel) return options;
  // Small block and frame sizes, so that short inputs still make several of each.
  options.blockSize = 1 + in.takeLE16() % drux::kBlockSizeLimit;
  options.frameSize = in.takeLE16();
  const std::uint8_t params = in.takeByte();
  options.parserParams.hashLog = 8 + params % 10;
  options.parserParams.minMatch = 4 + (params >> 4) % 5;
  const std::uint8_t skip = in.takeByte();
  options.parserParams.skipShift = 1 + skip % 8;
  options.parserParams.maxSkip = 1 + (skip >> 3);
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  drux::fuzz::FuzzInput in{data, size};
  const pack::CompressOptions options = readOptions(in);
  const std::span<const std::uint8_t> content(in.data, in.size);

  const std::vector<std::uint8_t> packed = pack::compressSegment(content, options);
  auto* stream = static_cast<std::uint8_t*>(std::malloc(packed.size()));
  if (!packed.empty()) std::memcpy(stream, packed.data(), packed.size());
  auto* decoded = static_cast<std::uint8_t*>(std::malloc(content.size()));
  const drux::DecodeResult result = drux::decompressSegment(decoded, content.size(), stream, packed.size());
  if (result != content.size()) {
    std::fprintf(stderr, "round trip of %zu bytes: %s (%llu)\n", content.size(), drux::resultName(result),
                 static_cast<unsigned long long>(result));
    drux::fuzz::fail("packed bytes did not decode to their size");
  }
  require(content.empty() || std::memcmp(decoded, content.data(), content.size()) == 0,
          "packed bytes decoded to different bytes");
  std::free(decoded);
  std::free(stream);
  return 0;
}
