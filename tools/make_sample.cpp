// Writes a small packed image whose three segments use raw and RLE blocks, a skippable
// frame, several frames per segment and content checksums. tools/make_sample.sh expands
// it and packs it again with drux to make samples/sample.img.
//
//   make_sample OUT

#include <cstdio>
#include <string>

#include "pack/frame/frame_writer.h"
#include "pack/frame/image_writer.h"

namespace {

using drux::pack::Bytes;

const char* const kLines[] = {
    "The quick brown fox jumps over the lazy dog.\n",
    "Segments are stored as streams of frames, each frame a run of blocks.\n",
    "A raw block is copied as it is; an RLE block repeats one byte.\n",
    "Every frame may carry a checksum of the bytes it decodes to.\n",
    "Skippable frames hold bytes that a decoder steps over.\n",
};

Bytes text(unsigned lines, unsigned first) {
  std::string out;
  for (unsigned i = 0; i < lines; ++i) {
    out += std::to_string(i + 1) + ": ";
    out += kLines[(first + i * 3) % std::size(kLines)];
  }
  return Bytes(out.begin(), out.end());
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample OUT\n");
    return 2;
  }
  namespace pack = drux::pack;
  pack::ImageLayout layout;
  const std::string leading = "sample image";  // the 12 leading bytes, kept as they are
  std::copy(leading.begin(), leading.end(), layout.headerTemplate.begin());
  layout.headerTemplate[pack::kFlagsOffset] = 0x01;  // cleared in the expanded image

  pack::PlainFrameOptions smallBlocks;
  smallBlocks.blockSize = 512;

  // Segment 0: one frame of raw blocks with a checksum.
  const Bytes s0 = text(40, 0);
  pack::writePlainFrame(layout.segments[0].stored, s0, smallBlocks);

  // Segment 1: a skippable frame, then a frame whose middle block is a run (RLE).
  const Bytes rule(600, '-');
  const Bytes s1 = concat({text(6, 1), rule, Bytes{'\n'}, text(6, 2)});
  pack::writeSkippableFrame(layout.segments[1].stored, 7, Bytes{'n', 'o', 't', 'e'});
  {
    pack::FrameHeaderFields fields;
    fields.contentSize = s1.size();
    fields.checksum = true;
    pack::FrameBuilder frame(layout.segments[1].stored, fields);
    frame.addRawBlock(text(6, 1));
    frame.addRleBlock('-', static_cast<std::uint32_t>(rule.size()));
    frame.addRawBlock(concat({Bytes{'\n'}, text(6, 2)}));
    frame.finish();
  }

  // Segment 2: two frames back to back, the second without a stated size.
  const Bytes s2a = text(12, 3);
  const Bytes s2b = concat({Bytes(256, ' '), text(8, 4)});
  pack::writePlainFrame(layout.segments[2].stored, s2a);
  pack::PlainFrameOptions unsized = smallBlocks;
  unsized.stateContentSize = false;
  unsized.blockSize = 256;
  pack::writePlainFrame(layout.segments[2].stored, s2b, unsized);

  layout.segments[0].size = static_cast<std::uint32_t>(s0.size());
  layout.segments[1].size = static_cast<std::uint32_t>(s1.size());
  layout.segments[2].size = static_cast<std::uint32_t>(s2a.size() + s2b.size());
  layout.storedOrder = {1, 2, 0};

  if (!pack::writeFile(argv[1], pack::buildImage(layout))) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
