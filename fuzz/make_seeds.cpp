// Writes the seed corpora of the fuzz targets: make_seeds DIR writes DIR/<target>/<n>.
// Every seed comes from the encoder, so that the fuzzers start from valid inputs of
// every form: each block kind, literals kind and table mode, one and several frames,
// with and without checksums and content sizes. Each seed starts with the choice bytes
// its target reads first.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "pack/block/compress_options.h"
#include "pack/block/segment_compressor.h"
#include "pack/entropy/fse_normalize.h"
#include "pack/entropy/histogram.h"
#include "pack/entropy/huffman_encoder.h"
#include "pack/entropy/table_description.h"
#include "pack/frame/frame_writer.h"
#include "pack/frame/image_writer.h"
#include "segment_stream/segment_stream.h"

namespace {

namespace pack = drux::pack;
using Bytes = std::vector<std::uint8_t>;

// Inputs of different character: prose-like text, numeric records, runs of one byte, and
// noise that does not compress; the last mixes them with far repeats.
std::vector<Bytes> sampleInputs() {
  // The fixed seed gives the same noise, and so the same corpora, on every run.
  std::mt19937 rng(7);
  static const char kWords[] = "frame block literal offset match length table stream header checksum ";
  Bytes text(3000);
  // Steps 7 letters at a time and one more after every 13 bytes; sizeof - 1 leaves out the
  // terminating zero. With 69 letters the pattern repeats every 39 bytes, since 39 * 7 + 3 = 276 =
  // 4 * 69, which gives matches at a short distance.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(kWords[(i * 7 + i / 13) % (sizeof kWords - 1)]);
  Bytes records;
  for (std::uint32_t i = 0; records.size() < 2500; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, and the top four bits give a field of 0 to 15 that
    // looks irregular. Each record is 5 bytes, so the loop ends after 500 of them.
    const std::uint32_t v = i * i * 2654435761u;
    records.insert(records.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 0, 0xAB,
                                   static_cast<std::uint8_t>(v >> 28)});
  }
  Bytes runs;
  // Run lengths grow from 40 to 227 bytes, cycling through three letters.
  for (unsigned r = 0; r < 12; ++r) runs.insert(runs.end(), 40 + 17 * r, static_cast<std::uint8_t>('a' + r % 3));
  Bytes noise(1500);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  Bytes mixed;
  // Every part must hold at least 900 bytes; the shortest, noise, has 1500. The text comes first
  // and last, so its second copy repeats the first at a distance of 2700 bytes.
  for (const Bytes* part : {&text, &noise, &runs, &text}) mixed.insert(mixed.end(), part->begin(), part->begin() + 900);
  return {text, records, runs, noise, mixed};
}

// Changes one group of settings at a time from a common base, then adds two combined cases, 15
// variants in all. The casts rely on the enumerators being numbered from 0; the limits 6, 5 and 4
// are the moduli readOptions uses in fuzz_roundtrip.cpp.
std::vector<pack::CompressOptions> optionVariants() {
  std::vector<pack::CompressOptions> variants;
  pack::CompressOptions base;
  // Small enough for several blocks per input: 3000 bytes split into 1024, 1024 and 952.
  base.blockSize = 1024;
  for (unsigned k = 0; k < 6; ++k) {
    pack::CompressOptions o = base;
    o.literals = static_cast<pack::LiteralsChoice>(k);
    variants.push_back(o);
  }
  for (unsigned m = 1; m < 5; ++m) {
    pack::CompressOptions o = base;
    o.literalLengthMode = o.offsetMode = o.matchLengthMode = static_cast<pack::TableModeChoice>(m);
    variants.push_back(o);
  }
  for (unsigned b = 1; b < 4; ++b) {
    pack::CompressOptions o = base;
    o.blocks = static_cast<pack::BlockChoice>(b);
    variants.push_back(o);
  }
  pack::CompressOptions frames = base;
  frames.frameSize = 700;
  frames.checksum = false;
  frames.contentSize = false;
  variants.push_back(frames);
  pack::CompressOptions mixedModes = base;
  // Gives each of the three sequence codes a different mode within the same block.
  mixedModes.literalLengthMode = pack::TableModeChoice::rle;
  mixedModes.offsetMode = pack::TableModeChoice::fseCompressed;
  mixedModes.matchLengthMode = pack::TableModeChoice::predefined;
  mixedModes.blockSize = 4096;
  variants.push_back(mixedModes);
  return variants;
}

// Writes one target's seeds as files named 0, 1, 2 and so on. Numbering starts again with each
// object, so a target needs a single writer or names would be reused. A failed write ends the
// program with status 1.
class CorpusWriter {
 public:
  CorpusWriter(const std::filesystem::path& root, const char* target) : dir_(root / target) {
    std::filesystem::create_directories(dir_);
  }
  void add(const Bytes& seed) {
    const std::string name = (dir_ / std::to_string(count_++)).string();
    if (!pack::writeFile(name, seed)) {
      std::fprintf(stderr, "make_seeds: cannot write %s\n", name.c_str());
      std::exit(1);
    }
  }

 private:
  std::filesystem::path dir_;
  unsigned count_ = 0;
};

// Low byte first, as FuzzInput::takeLE16 reads it: 1500 (0x05DC) becomes DC 05. Higher bits are
// dropped, so v must fit.
void putLE16(Bytes& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void putLE24(Bytes& out, std::size_t v) {
  putLE16(out, v);
  out.push_back(static_cast<std::uint8_t>(v >> 16));
}

// Takes head by value, so the caller's header bytes stay unchanged and can be used again.
Bytes concat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The bodies of a segment stream's compressed blocks, frame by frame.
std::vector<std::vector<Bytes>> compressedBlocksByFrame(const Bytes& stream) {
  // Expects a well-formed stream from the encoder: block headers and sizes are followed without
  // comparing them with the stream's length.
  std::vector<std::vector<Bytes>> frames;
  std::size_t at = 0;
  while (at + 4 < stream.size()) {
    drux::FrameHeader header;
    const drux::DecodeResult headerSize = drux::getFrameHeader(&header, stream.data() + at, stream.size() - at);
    if (drux::isError(headerSize)) break;
    at += headerSize;
    // Added before any block is seen, so a frame without compressed blocks still has an entry, an
    // empty one, and indices match frame positions.
    frames.emplace_back();
    for (bool last = false; !last;) {
      // Three bytes, low first: bit 0 marks the last block, bits 1 and 2 give the type and the
      // rest the size. For example 25 03 00 is 0x325 = 805: last, type 2, size 805 >> 3 = 100.
      const std::uint32_t blockHeader = stream[at] | stream[at + 1] << 8 | stream[at + 2] << 16;
      last = (blockHeader & 1) != 0;
      const unsigned type = (blockHeader >> 1) & 3;
      const std::size_t blockSize = blockHeader >> 3;
      at += 3;
      // For type 1 the size is the decoded length, while the stream holds just the one byte to
      // repeat.
      const std::size_t stored = type == 1 ? 1 : blockSize;
      if (type == 2) frames.back().emplace_back(stream.begin() + at, stream.begin() + at + stored);
      at += stored;
    }
    // Steps over the 4-byte checksum so that the next pass starts at a frame header.
    if (header.checksumFlag) at += 4;
  }
  return frames;
}

void segmentSeeds(const std::filesystem::path& root, const std::vector<Bytes>& inputs) {
  CorpusWriter corpus(root, "segment");
  CorpusWriter blocks(root, "block");
  CorpusWriter roundTrip(root, "roundtrip");
  for (const pack::CompressOptions& options : optionVariants()) {
    for (std::size_t i = 0; i < inputs.size(); i += 2) {
      // Varies the inputs with the block size: 1024 % 5 = 4 selects inputs 4, 1 and 3, while 4096
      // % 5 = 1 selects 1, 3 and 0.
      const Bytes& input = inputs[(i + options.blockSize) % inputs.size()];
      const Bytes stream = pack::compressSegment(input, options);
      // A clear low bit asks fuzz_segment.cpp for a destination; the capacity that follows is
      // exactly the decoded size.
      Bytes head = {0};
      putLE24(head, input.size());
      corpus.add(concat(head, stream));

      // Blocks: the first frame's compressed blocks, at most four, all compressed.
      pack::CompressOptions allCompressed = options;
      // Overrides the variant's own block choice, because only type 2 bodies are collected.
      allCompressed.blocks = pack::BlockChoice::compressed;
      allCompressed.frameSize = 0;
      const auto frames = compressedBlocksByFrame(pack::compressSegment(input, allCompressed));
      if (!frames.empty() && !frames[0].empty()) {
        const std::vector<Bytes>& bodies = frames[0];
        const std::size_t count = std::min<std::size_t>(bodies.size(), 4);
        // Flags: block count - 1, a 128 KiB window, a destination.
        Bytes seed = {static_cast<std::uint8_t>((count - 1) | 7 << 2)};
        putLE24(seed, input.size());
        putLE16(seed, 0);
        for (std::size_t b = 0; b < count; ++b) {
          // Each body but the last is preceded by its length; the last one runs to the end of the
          // seed.
          if (b + 1 < count) putLE16(seed, bodies[b].size());
          seed.insert(seed.end(), bodies[b].begin(), bodies[b].end());
        }
        blocks.add(seed);
      }
    }
  }
  // Round trip: the option bytes the target reads, then the content.
  const std::uint8_t optionBytes[][13] = {
      {0, 0, 0, 0, 0, 0, 3, 0, 4, 0, 0, 0x19, 0x26},     // automatic, 1 KiB blocks
      {0, 2, 1, 2, 3, 1, 1, 0, 2, 0, 0, 0x19, 0x26},     // RLE literals, compressed blocks
      {0, 3, 3, 1, 2, 3, 2, 0, 1, 0xBC, 2, 0x19, 0x26},  // one stream, cycling blocks, frames
      {0, 4, 0, 4, 4, 4, 3, 0, 1, 0, 0, 0x19, 0x26},     // four streams, repeated tables
      {0, 5, 1, 0, 0, 0, 7, 0, 1, 0, 0, 0x19, 0x26},     // treeless, literals only
      {0x80, 0, 0, 0, 0, 0, 3},                          // level 1
      {0x88, 0, 0, 0, 0, 0, 3},                          // level 9
  };
  // Every row gives all 13 bytes. Without the level bit readOptions takes them all: 0x19 = 25
  // gives hashLog 8 + 5 = 13 and minMatch 4 + 1 = 5, and 0x26 = 38 gives skipShift 1 + 6 = 7 and
  // maxSkip 1 + 4 = 5. With the level bit it stops after seven, and the zeros that fill the row
  // become the start of the content.
  for (std::size_t k = 0; k < std::size(optionBytes); ++k) {
    const Bytes& input = inputs[k % inputs.size()];
    roundTrip.add(concat(Bytes(std::begin(optionBytes[k]), std::end(optionBytes[k])),
                         Bytes(input.begin(), input.begin() + std::min<std::size_t>(input.size(), 2000))));
  }
}

void tableSeeds(const std::filesystem::path& root, const std::vector<Bytes>& inputs) {
  CorpusWriter descriptions(root, "fse_ncount");
  CorpusWriter huffman(root, "huffman");
  // Must keep the order of kAdmittedMaxSV in fuzz_fse_ncount.cpp, since the index is written as
  // the seed's choice byte.
  const unsigned admitted[] = {255, 35, 31, 52};
  for (const Bytes& input : inputs) {
    // Descriptions of the input's byte values folded into each caller's alphabet.
    for (unsigned caller = 0; caller < 4; ++caller) {
      const unsigned maxSV = std::min(admitted[caller], pack::kDescriptionMaxSymbolValue);
      unsigned counts[256] = {};
      // Folding keeps every symbol within maxSV: with 35 admitted, 'a' (97) counts as 97 % 36 =
      // 25. The counts still add up to input.size(), the total passed on below.
      for (std::uint8_t b : input) ++counts[b % (maxSV + 1)];
      for (unsigned tableLog : {5u, 6u, 9u}) {
        std::int16_t norm[256];
        std::uint8_t out[pack::kDescriptionMaxSize];
        const drux::DecodeResult n =
            pack::normalizeAndWriteNCount(out, sizeof out, norm, tableLog, counts, input.size(), maxSV);
        // A combination the encoder refuses is left out; file numbers stay consecutive because
        // only add advances them.
        if (drux::isError(n)) continue;
        Bytes seed = {static_cast<std::uint8_t>(caller)};
        seed.insert(seed.end(), out, out + n);
        seed.push_back(0);  // the section goes on after the description
        descriptions.add(seed);
      }
    }
    // Huffman literals of a slice of the input, in one and four streams, for both kinds.
    const std::size_t count = std::min<std::size_t>(input.size(), 1200);
    for (bool fourStreams : {false, true}) {
      Bytes coded(2 * count + 512);
      pack::HufCTable table;
      const drux::DecodeResult n = pack::hufCompress(coded.data(), coded.size(), input.data(), count, fourStreams, &table);
      if (drux::isError(n)) continue;
      // Trimmed to the coded length because the target takes the end of its input as the end of
      // the streams.
      coded.resize(n);
      for (unsigned doubleSymbol = 0; doubleSymbol < 2; ++doubleSymbol) {
        // The same coded bytes serve both table kinds; only bit 0 differs. Bit 1 must match how
        // the streams were coded, so double-symbol with four streams gives 3.
        Bytes seed = {static_cast<std::uint8_t>(doubleSymbol | (fourStreams ? 2 : 0))};
        putLE24(seed, count);
        huffman.add(concat(seed, coded));
      }
    }
  }
}

void imageSeeds(const std::filesystem::path& root, const std::vector<Bytes>& inputs) {
  CorpusWriter images(root, "expand");
  const std::vector<pack::CompressOptions> variants = optionVariants();
  // Steps by three because each image takes three neighbouring variants, one per segment, so the
  // five images use all 15 once.
  for (std::size_t v = 0; v < variants.size(); v += 3) {
    pack::ImageLayout layout;
    layout.headerTemplate = pack::patternedHeader();
    for (unsigned s = 0; s < pack::kSegmentCount; ++s) {
      const Bytes& input = inputs[(v + s) % inputs.size()];
      const Bytes part(input.begin(), input.begin() + std::min<std::size_t>(input.size(), 1500));
      layout.segments[s].stored = pack::compressSegment(part, variants[(v + s) % variants.size()]);
      // The decoded size, not the stored one.
      layout.segments[s].size = static_cast<std::uint32_t>(part.size());
    }
    // Has to follow the loop, which assigns stored anew. A skippable frame decodes to nothing, so
    // the segment's size stays as it is.
    pack::writeSkippableFrame(layout.segments[1].stored, 3, Bytes(5, 0x5A));
    // Puts segment 2 first, so that stored positions do not follow the segment numbers.
    layout.storedOrder = {2, 0, 1};
    images.add(pack::buildImage(layout));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  // Built once and shared read-only; the three writers fill separate directories, so their order
  // does not matter.
  const std::vector<Bytes> inputs = sampleInputs();
  segmentSeeds(root, inputs);
  tableSeeds(root, inputs);
  imageSeeds(root, inputs);
  return 0;
}
