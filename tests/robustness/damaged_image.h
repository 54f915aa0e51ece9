// A small packed image that holds every form the decoder knows, and an in-memory model of
// the expansion run that predicts, for any bytes, the run's exit status and its one line.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pack/block/compress_options.h"
#include "pack/frame/image_writer.h"

namespace drux::robustness {

using Bytes = std::vector<std::uint8_t>;

struct SmallImage {
  Bytes image;
  std::vector<Bytes> segments;  // the decoded segments
  pack::CompressStats stats;    // what the compressed frames in it use
  // Per byte of the image, the bits that nothing reads: header bytes the run never
  // reads, the skippable magic's low four bits and user bytes, the frame header's unused
  // bit. Any change of them still expands.
  Bytes ignoredBits;
  // Per byte, the bits whose change may still decode to the same bytes: window
  // descriptors (a larger window changes nothing) and compressed block contents (table
  // descriptions carry slack: the final interpolation state and the padding nibble of
  // directly stated weights are not examined). Everything else, from block headers to
  // raw contents and checksums, must fail when changed.
  Bytes slackBits;
  // (segment, stored length) cuts of a segment stream that still decode in full: they
  // drop only skippable frames at the end.
  std::vector<std::pair<unsigned, std::uint32_t>> cutsThatExpand;
};

// A few kilobytes: raw, RLE and compressed blocks; raw, RLE, one- and four-stream Huffman
// and treeless literals; predefined, RLE, compressed and repeated tables; repeat offsets;
// checksums on every frame; skippable frames; several frames per segment.
const SmallImage& smallImage();

// What the run would do with these bytes as its input file.
struct PredictedRun {
  int status = 0;
  std::string out;  // the success line, when status is 0
  std::string err;  // the failure line
  Bytes segments;   // the decoded segments back to back, when status is 0
};
PredictedRun predictRun(const Bytes& image, const std::string& inPath);

}  // namespace drux::robustness
