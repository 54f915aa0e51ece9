// Packs a plain image for the expansion benchmarks: each segment that the header
// describes is compressed with the segment compressor at its default settings, and the
// header is kept with each segment's storedSize and fileOffset pointing at its stream.
// Stands in for the drux command where that is not built.
//
//   pack_image PLAIN PACKED

#include <cstdio>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "pack/block/segment_compressor.h"
#include "pack/frame/image_writer.h"

namespace {

namespace pack = drux::pack;

bool readFile(const char* path, pack::Bytes& out) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  if (size < 0) return false;
  out.resize(static_cast<std::size_t>(size));
  const bool ok = std::fread(out.data(), 1, out.size(), f) == out.size();
  std::fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pack_image PLAIN PACKED\n");
    return 2;
  }
  pack::Bytes plain;
  if (!readFile(argv[1], plain) || plain.size() < pack::kImageHeaderSize) {
    std::fprintf(stderr, "pack_image: cannot read an image from %s\n", argv[1]);
    return 3;
  }

  pack::ImageLayout layout;
  std::copy(plain.begin(), plain.begin() + pack::kImageHeaderSize, layout.headerTemplate.begin());
  for (unsigned i = 0; i < pack::kSegmentCount; ++i) {
    const std::uint32_t offset = drux::loadLE32(plain.data() + pack::segmentFileOffsetAt(i));
    const std::uint32_t size = drux::loadLE32(plain.data() + pack::segmentSizeAt(i));
    if (offset > plain.size() || size > plain.size() - offset) {
      std::fprintf(stderr, "pack_image: segment %u lies outside %s\n", i, argv[1]);
      return 3;
    }
    layout.segments[i].size = size;
    layout.segments[i].stored =
        pack::compressSegment(std::span<const std::uint8_t>(plain.data() + offset, size));
  }

  if (!pack::writeFile(argv[2], pack::buildImage(layout))) {
    std::fprintf(stderr, "pack_image: cannot write %s\n", argv[2]);
    return 5;
  }
  return 0;
}
