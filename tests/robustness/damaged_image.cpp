/*
 * Builds one small image whose three segments go through many forms of the compressed stream, and
 * predicts what a run of the tool reports for an image, changed or not. The builder appends frames
 * to each segment while collecting their decoded bytes and statistics, lays out the image, then
 * walks the finished streams to mark bits by their role. The prediction decodes the segments in
 * this process and turns the outcome into the expected status, messages and expanded bytes.
 */
#include "common/little_endian.h"
#include "damaged_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "pack/block/segment_compressor.h"
#include "pack/frame/frame_writer.h"
#include "segment_stream/segment_stream.h"
#include "test_support.h"
#include "undrux/expansion_run.h"
#include "undrux/image_header.h"

namespace drux::robustness {
namespace {

// Words with a skewed distribution: compressible, with matches at many distances.
Bytes text(unsigned seed, std::size_t size) {
  static const char* const kWords[] = {"the ", "segment ", "frame ", "of ", "block ", "a ", "header ", "\n",
                                       "stream ", "literal ", "offset ", "checksum, "};
  Bytes out;
  std::uint32_t state = seed * 2654435761u + 1;
  // The same seed gives the same bytes. Half the picks fall on the first four words alone and the
  // rest spread over all twelve, so each of those four comes up 11 times in 64 and the others 2 or
  // 3 times. The last word is cut at size.
  while (out.size() < size) {
    state = state * 1103515245u + 12345u;
    const unsigned pick = (state >> 16) % 64;
    const char* word = kWords[pick < 32 ? pick % 4 : pick % 12];
    for (const char* c = word; *c != 0 && out.size() < size; ++c) out.push_back(static_cast<std::uint8_t>(*c));
  }
  return out;
}

// The same eight-byte unit over and over, with one literal byte between copies: every
// sequence has the same codes, which RLE tables describe.
Bytes uniformUnits(std::size_t size) {
  Bytes out = {'u', 'n', 'i', 't', 's', ':', ' ', '#'};
  std::uint8_t literal = 'A';
  while (out.size() < size) {
    out.push_back(literal);
    literal = static_cast<std::uint8_t>(literal == 'Z' ? 'A' : literal + 1);
    // With the literal just added, nine bytes back is the start of the previous unit: a match of
    // length 8 at distance 9.
    for (int k = 0; k < 8; ++k) out.push_back(out[out.size() - 9]);
  }
  out.resize(size);
  return out;
}

pack::CompressOptions withBlockSize(std::size_t blockSize) {
  pack::CompressOptions options;
  options.blockSize = blockSize;
  return options;
}

// Adds every counter by hand, so one that is left out here is missing from the small image's
// totals.
void addStats(pack::CompressStats& total, const pack::CompressStats& s) {
  total.frames += s.frames;
  total.rawBlocks += s.rawBlocks;
  total.rleBlocks += s.rleBlocks;
  total.compressedBlocks += s.compressedBlocks;
  for (int k = 0; k < 5; ++k) total.literalsKinds[k] += s.literalsKinds[k];
  for (int f = 0; f < 3; ++f) {
    for (int m = 0; m < 4; ++m) total.tableModes[f][m] += s.tableModes[f][m];
  }
  total.sequences += s.sequences;
  for (int o = 0; o < 2; ++o) {
    for (int l = 0; l < 2; ++l) total.repeatCodes[o][l] += s.repeatCodes[o][l];
  }
}

// Appends the frames of content, compressed with options, to a segment.
void appendCompressed(pack::ImageSegment& segment, Bytes& decoded, pack::CompressStats& stats, const Bytes& content,
                      const pack::CompressOptions& options) {
  pack::CompressStats s;
  const Bytes frames = pack::compressSegment(content, options, &s);
  addStats(stats, s);
  segment.stored.insert(segment.stored.end(), frames.begin(), frames.end());
  // The decoded bytes grow in step with the stream, because the segment's size field is later
  // taken from their count.
  decoded.insert(decoded.end(), content.begin(), content.end());
}

// Walks each segment stream of the image and marks the bits of small.ignoredBits and
// small.slackBits.
void markBits(SmallImage& small) {
  const Bytes& image = small.image;
  small.ignoredBits.assign(image.size(), 0);
  small.slackBits.assign(image.size(), 0);
  // The whole header is marked first, then the offset, size and stored size of each segment are
  // cleared again, four bytes each.
  std::fill(small.ignoredBits.begin(), small.ignoredBits.begin() + kImageHeaderSize, 0xFF);
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    for (std::size_t at : {pack::segmentFileOffsetAt(i), pack::segmentSizeAt(i), pack::segmentStoredSizeAt(i)}) {
      std::fill(small.ignoredBits.begin() + at, small.ignoredBits.begin() + at + 4, 0);
    }
  }
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    const SegmentEntry entry = readSegmentEntry(image.data(), i);
    std::size_t at = entry.fileOffset;
    const std::size_t end = at + entry.storedSize;
    while (at < end) {
      if ((loadLE32(&image[at]) & kSkippableMagicMask) == kSkippableMagicBase) {
        // Four bytes of magic and four of length precede the user data, so a frame with 24 user
        // bytes takes 32.
        const std::size_t userEnd = at + 8 + loadLE32(&image[at + 4]);
        // The magic is little-endian, so its first byte holds the low four bits, in which the
        // sixteen skippable magics differ.
        small.ignoredBits[at] = 0x0F;
        std::fill(small.ignoredBits.begin() + at + 8, small.ignoredBits.begin() + userEnd, 0xFF);
        at = userEnd;
        continue;
      }
      FrameHeader header;
      const DecodeResult headerSize = getFrameHeader(&header, &image[at], end - at);
      EXPECT_FALSE(isError(headerSize)) << "no frame at " << at;
      // EXPECT_FALSE only records the failure; without a header size the walk cannot go on.
      if (isError(headerSize)) return;
      small.ignoredBits[at + 4] = 0x10;  // the unused bit
      // A single-segment frame has no window descriptor, and byte 5 then belongs to the next
      // header field.
      const bool singleSegment = (image[at + 4] & 0x20) != 0;
      if (!singleSegment) small.slackBits[at + 5] = 0xFF;  // the window descriptor
      at += headerSize;
      for (bool last = false; !last;) {
        // Bit 0 is the last-block flag, bits 1 and 2 the type, the rest the size. A last
        // compressed block of 100 bytes has the value 805: 100 * 8 + 2 * 2 + 1.
        const std::uint32_t blockHeader = image[at] | image[at + 1] << 8 | image[at + 2] << 16;
        last = (blockHeader & 1) != 0;
        const unsigned type = (blockHeader >> 1) & 3;
        // An RLE block's size field counts the bytes it expands to, while the stream holds just
        // the one repeated byte.
        const std::size_t stored = type == 1 ? 1 : blockHeader >> 3;
        at += 3;
        // Only compressed blocks are marked; the contents of raw and RLE blocks stay clear in both
        // masks.
        if (type == 2) std::fill(small.slackBits.begin() + at, small.slackBits.begin() + at + stored, 0xFF);
        at += stored;
      }
      if (header.checksumFlag) at += 4;
    }
  }
}

SmallImage buildSmallImage() {
  SmallImage small;
  pack::ImageLayout layout;
  layout.headerTemplate = pack::patternedHeader();
  small.segments.resize(pack::kSegmentCount);
  pack::CompressStats& stats = small.stats;

  // Segment 0: Huffman literals in one and four streams, then treeless reuse, with
  // compressed tables and then repeated ones; blocks that cycle raw, RLE and compressed.
  {
    pack::CompressOptions fourStreams = withBlockSize(700);
    fourStreams.literals = pack::LiteralsChoice::huffman4Stream;
    fourStreams.literalLengthMode = fourStreams.offsetMode = fourStreams.matchLengthMode =
        pack::TableModeChoice::fseCompressed;
    appendCompressed(layout.segments[0], small.segments[0], stats, text(1, 700), fourStreams);

    // Treeless literals and repeated tables need an earlier block of the same frame to take them
    // from, so the 900 bytes are cut into blocks of 300.
    pack::CompressOptions treeless = withBlockSize(300);
    treeless.literals = pack::LiteralsChoice::treeless;
    treeless.literalLengthMode = treeless.offsetMode = treeless.matchLengthMode = pack::TableModeChoice::repeat;
    appendCompressed(layout.segments[0], small.segments[0], stats, text(2, 900), treeless);

    pack::CompressOptions cycle = withBlockSize(200);
    cycle.blocks = pack::BlockChoice::cycle;
    cycle.literals = pack::LiteralsChoice::huffman1Stream;
    // Three stretches of 200 bytes match the block size, so the run of '=' fills the second block
    // exactly, where the cycle comes to RLE.
    Bytes runs = text(3, 200);
    runs.insert(runs.end(), 200, '=');
    const Bytes tail = text(4, 200);
    runs.insert(runs.end(), tail.begin(), tail.end());
    appendCompressed(layout.segments[0], small.segments[0], stats, runs, cycle);
  }

  // Segment 1: a skippable frame, then raw and RLE literals with predefined and RLE
  // tables, then a frame of plain raw and RLE blocks, and a skippable frame at the end.
  {
    pack::ImageSegment& seg = layout.segments[1];
    pack::writeSkippableFrame(seg.stored, 5, pack::ByteView(text(9, 24)));

    pack::CompressOptions rawLiterals = withBlockSize(400);
    rawLiterals.blocks = pack::BlockChoice::compressed;
    rawLiterals.literals = pack::LiteralsChoice::raw;
    rawLiterals.literalLengthMode = rawLiterals.offsetMode = rawLiterals.matchLengthMode =
        pack::TableModeChoice::predefined;
    appendCompressed(seg, small.segments[1], stats, text(5, 400), rawLiterals);

    pack::CompressOptions rle = withBlockSize(150);
    rle.blocks = pack::BlockChoice::compressed;
    rle.literals = pack::LiteralsChoice::rle;
    rle.literalLengthMode = rle.offsetMode = rle.matchLengthMode = pack::TableModeChoice::rle;
    appendCompressed(seg, small.segments[1], stats, uniformUnits(600), rle);
    // Without matches the whole run stays literals of a single value, in blocks of 150 and 50
    // bytes.
    rle.parser = &pack::parseLiteralsOnly;
    appendCompressed(seg, small.segments[1], stats, Bytes(200, 'q'), rle);

    // The same sequence codes block after block, so that tables can be repeated.
    pack::CompressOptions repeated = withBlockSize(150);
    repeated.blocks = pack::BlockChoice::compressed;
    repeated.literalLengthMode = repeated.offsetMode = repeated.matchLengthMode = pack::TableModeChoice::repeat;
    appendCompressed(seg, small.segments[1], stats, uniformUnits(450), repeated);

    // These 240 bytes make blocks of 100, 100 and 40; the second mixes text with 'z', and only the
    // third is a pure run.
    Bytes plain = text(6, 150);
    plain.insert(plain.end(), 90, 'z');
    pack::writePlainFrame(seg.stored, pack::ByteView(plain), {.blockSize = 100});
    small.segments[1].insert(small.segments[1].end(), plain.begin(), plain.end());

    // Cutting the stream here drops only the skippable frame after it.
    small.cutsThatExpand.push_back({1, static_cast<std::uint32_t>(seg.stored.size())});
    // Must come after the cut is recorded, since that position is the stream's length without this
    // frame.
    pack::writeSkippableFrame(seg.stored, 0, pack::ByteView(text(10, 16)));
    // Counts expanded bytes only: 400 + 600 + 200 + 450 + 240 = 1890, with nothing for the
    // skippable frames.
    seg.size = static_cast<std::uint32_t>(small.segments[1].size());
  }

  // Segment 2: several frames without content sizes, automatic choices, small windows.
  {
    pack::CompressOptions frames = withBlockSize(250);
    frames.frameSize = 500;
    // A frame that omits its content size must carry a window descriptor, which gives markBits
    // that byte to mark. The 1000 bytes make two frames of two blocks each.
    frames.contentSize = false;
    Bytes content = text(7, 600);
    const Bytes more = uniformUnits(400);
    content.insert(content.end(), more.begin(), more.end());
    appendCompressed(layout.segments[2], small.segments[2], stats, content, frames);
  }

  layout.segments[0].size = static_cast<std::uint32_t>(small.segments[0].size());
  layout.segments[2].size = static_cast<std::uint32_t>(small.segments[2].size());
  // Segment 1 lies first in the file, so file offsets do not rise with the segment number and must
  // be read from the entries.
  layout.storedOrder = {1, 0, 2};
  small.image = pack::buildImage(layout);

  // Reads the entries and streams of the finished image, so it has to follow buildImage.
  markBits(small);
  return small;
}

// Turns the run into a failed one: the bytes of segments decoded before this one are dropped, and
// out stays empty.
PredictedRun& segmentFailed(PredictedRun& run, unsigned i, DecodeResult result) {
  run.status = kExitSegmentFailed;
  run.err = "segment " + std::to_string(i) + " failed: " + resultName(result) + "\n";
  run.segments.clear();
  return run;
}

}  // namespace

const SmallImage& smallImage() {
  // Built at the first call and shared from then on, so a failed check in markBits is reported by
  // whichever test asks first.
  static const SmallImage small = buildSmallImage();
  return small;
}

// Checks the header's length, then the total size, then each segment in order; the first failure
// decides the result.
PredictedRun predictRun(const Bytes& image, const std::string& inPath) {
  PredictedRun run;
  if (image.size() < kImageHeaderSize) {
    run.status = kExitNotAnImage;
    run.err = "undrux: " + inPath + " is " + std::to_string(image.size()) +
              " bytes, shorter than the 256-byte image header\n";
    return run;
  }
  // Summed in 64 bits, because damaged sizes can pass 32: two of 0x80000000 would wrap to 0 there.
  std::uint64_t expanded = kImageHeaderSize;
  for (unsigned i = 0; i < kSegmentCount; ++i) expanded += readSegmentEntry(image.data(), i).size;
  if (expanded > 0xFFFFFFFFu) {
    run.status = kExitNotAnImage;
    run.err = "undrux: expanded image would be " + std::to_string(expanded) +
              " bytes, beyond what 32-bit offsets describe\n";
    return run;
  }
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    const SegmentEntry entry = readSegmentEntry(image.data(), i);
    // The offset is tested first so that the subtraction cannot wrap. In an image of 1000 bytes,
    // offset 900 with 200 stored bytes fails, as only 100 remain. Past this test the copy below
    // stays inside the image.
    if (entry.fileOffset > image.size() || entry.storedSize > image.size() - entry.fileOffset) {
      return segmentFailed(run, i, makeError(ErrorCode::srcSizeWrong));
    }
    // A damaged size may announce gigabytes: the buffer is allocated but never cleared,
    // so only the pages decoding writes are touched.
    std::unique_ptr<std::uint8_t, decltype(&std::free)> buffer(static_cast<std::uint8_t*>(std::malloc(entry.size)),
                                                                &std::free);
    // A copy of exactly the stored bytes, so the decoder is not given the neighbouring segment's
    // data.
    const Bytes stream(image.begin() + entry.fileOffset, image.begin() + entry.fileOffset + entry.storedSize);
    const DecodeResult result = decompressSegment(buffer.get(), entry.size, stream.data(), stream.size());
    // Covers both an error and a stream that decodes to fewer bytes than the entry announces, so
    // the uncleared rest of the buffer is never copied out.
    if (result != entry.size) return segmentFailed(run, i, result);
    run.segments.insert(run.segments.end(), buffer.get(), buffer.get() + entry.size);
  }
  // The total includes the header: the undamaged small image gives 256 + 2200 + 1890 + 1000 =
  // 5346.
  run.out = "ok " + std::to_string(expanded) + " bytes\n";
  return run;
}

}  // namespace drux::robustness
