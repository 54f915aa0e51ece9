// Reading PACKED and writing OUT a frame at a time must be invisible: for seeded
// damaged, mutated and truncated images, the run into a regular file ends with exactly
// the status, the line and the output file that decoding each segment whole
// (decompressSegment into a buffer of the announced size, from the whole image in
// memory) gives. The input is read with read-aheads from one byte, where each frame is
// read in pieces of exactly what its decode needs next, to the tool's default. Under
// AddressSanitizer the frame buffer's bytes past each frame's capacity and the input
// buffer's bytes outside what was read for the frame are out of bounds, so a frame that
// reached beyond them fails here.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../block_codec/sample_data.h"
#include "common/little_endian.h"
#include "damaged_image.h"
#include "pack/block/segment_compressor.h"
#include "pack/frame/frame_writer.h"
#include "pack/frame/image_writer.h"
#include "test_support.h"
#include "undrux/expansion_run.h"
#include "undrux/image_expansion.h"
#include "undrux/image_header.h"

namespace drux::robustness {
namespace {

namespace samples = pack::testing;

// What the run leaves: status, lines and OUT (nullopt when it was never created).
struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
  std::optional<Bytes> file;
};

class CapturedLines {
 public:
  CapturedLines() : stream_(open_memstream(&text_, &size_)) {}
  ~CapturedLines() { std::free(text_); }
  CapturedLines(const CapturedLines&) = delete;
  CapturedLines& operator=(const CapturedLines&) = delete;
  std::FILE* stream() { return stream_; }
  std::string finish() {
    std::fclose(stream_);
    return std::string(text_, size_);
  }

 private:
  char* text_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

// Read-aheads from the smallest to the tool's own.
constexpr std::size_t kReadAheads[] = {1, 4096, kDefaultReadAhead};

// The run with OUT limited to `outLimit` bytes, past which writes fail (EFBIG).
Outcome runInProcess(const Bytes& image, const test::TempDir& dir, rlim_t outLimit = RLIM_INFINITY,
                     std::size_t readAhead = kDefaultReadAhead) {
  const std::string in = dir.file("packed.img");
  const std::string out = dir.file("expanded.img");
  std::remove(out.c_str());
  test::writeFile(in, image);
  CapturedLines messages;
  CapturedLines failures;
  std::string inArg = in;
  std::string outArg = out;
  char tool[] = "undrux";
  char* argv[] = {tool, inArg.data(), outArg.data(), nullptr};
  Outcome o;
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  const rlimit limited{.rlim_cur = outLimit, .rlim_max = saved.rlim_max};
  const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limited);
  o.status = runExpansion(3, argv, messages.stream(), failures.stream(), ExpansionSettings{.readAhead = readAhead});
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedHandler);
  releaseAbandonedRun();
  o.out = messages.finish();
  o.err = failures.finish();
  o.file = test::readFile(out);
  return o;
}

// The outcome of decoding every segment whole, each into a buffer of its announced size.
Outcome wholeSegmentOutcome(const Bytes& image, const std::string& inPath) {
  const PredictedRun predicted = predictRun(image, inPath);
  Outcome o{.status = predicted.status, .out = predicted.out, .err = predicted.err, .file = std::nullopt};
  if (predicted.status == kExitOk) {
    const DecodeResult size = checkedExpandedSize(image.data(), image.size());
    Bytes expanded(static_cast<std::size_t>(size));
    const ImageExpansion e = expandImage(expanded.data(), expanded.size(), image.data(), image.size());
    EXPECT_EQ(e.result, size);
    o.file = expanded;
  } else if (predicted.status == kExitSegmentFailed) {
    // The header as read, then the segments before the failing one.
    Bytes partial(image.begin(), image.begin() + kImageHeaderSize);
    for (unsigned i = 0; i < kSegmentCount; ++i) {
      const SegmentEntry entry = readSegmentEntry(image.data(), i);
      Bytes segment(std::size_t{entry.size} + 1);  // never empty: a destination even for size 0
      if (isError(expandSegment(segment.data(), image.data(), image.size(), i).result)) break;
      partial.insert(partial.end(), segment.begin(), segment.begin() + entry.size);
    }
    o.file = partial;
  }
  return o;
}

void expectSameOutcome(const Bytes& image, const std::string& label, std::size_t readAhead) {
  const test::TempDir dir;
  const Outcome streamed = runInProcess(image, dir, RLIM_INFINITY, readAhead);
  const Outcome whole = wholeSegmentOutcome(image, dir.file("packed.img"));
  EXPECT_EQ(streamed.status, whole.status) << label;
  EXPECT_EQ(streamed.out, whole.out) << label;
  EXPECT_EQ(streamed.err, whole.err) << label;
  EXPECT_EQ(streamed.file.has_value(), whole.file.has_value()) << label;
  if (streamed.file && whole.file) {
    EXPECT_TRUE(*streamed.file == *whole.file) << label << ": output differs";
  }
}

pack::ImageSegment compressedSegment(const Bytes& content, std::size_t frameSize, std::size_t blockSize,
                                     bool contentSize) {
  pack::CompressOptions options;
  options.frameSize = frameSize;
  options.blockSize = blockSize;
  options.contentSize = contentSize;
  pack::ImageSegment s;
  s.stored = pack::compressSegment(content, options);
  s.size = static_cast<std::uint32_t>(content.size());
  return s;
}

// A frame with a 1 KiB window whose one compressed block decodes to `decoded` bytes, more
// than the window allows: how it fails depends on where the block's literals were kept,
// which depends on the room the block has.
Bytes overlongBlockFrame(std::size_t decoded) {
  pack::CompressOptions options;
  options.blockSize = decoded;
  options.contentSize = false;
  options.blocks = pack::BlockChoice::compressed;
  Bytes frame = pack::compressSegment(samples::longRepeats(11, decoded), options);
  constexpr std::size_t kWindowDescriptorAt = kFrameMagicSize + 1;
  frame[kWindowDescriptorAt] = pack::windowDescriptorFor(1024);
  return frame;
}

// Images whose segments hold the frame forms the run must take one by one: several
// compressed frames with matches far back, frames that state no content size, skippable
// frames before, between and after them, an empty segment, tiny windows, and a segment
// of garbage.
std::vector<std::pair<std::string, Bytes>> baseImages() {
  std::vector<std::pair<std::string, Bytes>> images;
  images.emplace_back("every form", smallImage().image);

  const Bytes text = samples::textLike(7, 700 * 1024);
  const Bytes repeats = samples::longRepeats(8, 300 * 1024);
  pack::ImageLayout frames;
  frames.headerTemplate = pack::patternedHeader();
  frames.segments[0] = compressedSegment(text, 256 * 1024, 128 * 1024, false);
  // Segment 1 stays empty.
  pack::ImageSegment mixed = compressedSegment(repeats, 100 * 1024, 16 * 1024, true);
  Bytes withSkippable;
  pack::writeSkippableFrame(withSkippable, 3, Bytes(40, 0xAB));
  withSkippable.insert(withSkippable.end(), mixed.stored.begin(), mixed.stored.end());
  pack::writeSkippableFrame(withSkippable, 0, {});
  mixed.stored = withSkippable;
  frames.segments[2] = mixed;
  images.emplace_back("frames", pack::buildImage(frames));

  pack::ImageLayout small;
  small.headerTemplate = pack::patternedHeader();
  small.segments[0] = compressedSegment(samples::skewedBytes(9, 5000, 20), 700, 128 * 1024, false);
  // One frame larger than a write piece, so that part of it is in OUT before it fails.
  small.segments[1] = compressedSegment(text, 0, 32 * 1024, true);
  small.segments[2].stored = samples::randomBytes(10, 3000);
  small.segments[2].size = 3000;
  images.emplace_back("small frames and garbage", pack::buildImage(small));

  // Room for exactly the block, then far more, with a block just over the window and
  // one well over it.
  for (const auto& [decoded, extraRoom] : {std::pair{1030u, 0u}, {1030u, 1u << 20}, {1400u, 1u << 20}}) {
    pack::ImageLayout overlong;
    overlong.headerTemplate = pack::patternedHeader();
    pack::ImageSegment& segment = overlong.segments[0];
    segment = compressedSegment(text, 128 * 1024, 128 * 1024, true);
    const Bytes frame = overlongBlockFrame(decoded);
    segment.stored.insert(segment.stored.end(), frame.begin(), frame.end());
    segment.size += decoded + extraRoom;
    images.emplace_back("overlong block of " + std::to_string(decoded) + " with " + std::to_string(extraRoom) +
                            " more bytes of room",
                        pack::buildImage(overlong));
  }
  return images;
}

// One seeded change: bits flipped or bytes overwritten in the streams, a segment's size
// or stored size moved, or the image cut.
Bytes mutated(const Bytes& image, std::mt19937& rng) {
  Bytes m = image;
  const auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const std::size_t body = m.size() - kImageHeaderSize;
  switch (pick(6)) {
    case 0:
    case 1:
      for (std::size_t k = 1 + pick(3); k > 0; --k) {
        m[kImageHeaderSize + pick(body)] ^= static_cast<std::uint8_t>(1u << pick(8));
      }
      break;
    case 2: {
      const std::size_t at = kImageHeaderSize + pick(body);
      for (std::size_t k = 0; k < 1 + pick(16) && at + k < m.size(); ++k) m[at + k] = static_cast<std::uint8_t>(rng());
      break;
    }
    case 3: {
      // Decodes to more or fewer bytes than announced.
      const std::size_t field = segmentSizeAt(static_cast<unsigned>(pick(kSegmentCount)));
      const std::uint32_t size = loadLE32(m.data() + field);
      const auto delta = static_cast<std::uint32_t>(1 + pick(pick(2) == 0 ? 8 : 300 * 1024));
      storeLE32(m.data() + field, pick(2) == 0 || size < delta ? size + delta : size - delta);
      break;
    }
    case 4: {
      const std::size_t field = segmentStoredSizeAt(static_cast<unsigned>(pick(kSegmentCount)));
      const std::uint32_t stored = loadLE32(m.data() + field);
      if (stored > 0) storeLE32(m.data() + field, static_cast<std::uint32_t>(pick(stored)));
      break;
    }
    default:
      m.resize(pick(m.size()));
      break;
  }
  return m;
}

TEST(StreamedExpansion, UndamagedImagesExpandAsWholeSegmentsDo) {
  for (const auto& [label, image] : baseImages()) {
    for (const std::size_t readAhead : kReadAheads) {
      expectSameOutcome(image, label + " read ahead " + std::to_string(readAhead), readAhead);
    }
  }
}

TEST(StreamedExpansion, DamagedImagesEndAsWholeSegmentsDo) {
  std::mt19937 rng(20261217);
  for (const auto& [label, image] : baseImages()) {
    for (int k = 0; k < 100; ++k) {
      const std::size_t readAhead = kReadAheads[k % std::size(kReadAheads)];
      expectSameOutcome(mutated(image, rng), label + " mutation " + std::to_string(k), readAhead);
    }
  }
}

TEST(StreamedExpansion, RefusedWritesYieldToADamagedSegment) {
  // A segment of one 700 KB frame, written in pieces, into a file that takes 100 KB: the
  // write fails part way. The segment is still decoded to its end, so that damage late in
  // it is reported (and OUT cut back to the header); undamaged, the write failure is.
  pack::ImageLayout layout;
  layout.headerTemplate = pack::patternedHeader();
  layout.segments[0] = compressedSegment(samples::textLike(7, 700 * 1024), 0, 128 * 1024, true);
  const Bytes image = pack::buildImage(layout);
  Bytes damaged = image;
  damaged[damaged.size() - 2] ^= 1;  // in the frame's checksum
  const rlim_t limit = 100 * 1024;
  const test::TempDir dir;

  const Outcome refused = runInProcess(image, dir, limit);
  EXPECT_EQ(refused.status, kExitWriteFailed);
  EXPECT_EQ(refused.err, "undrux: cannot write " + dir.file("expanded.img") + ": File too large\n");

  const Outcome failed = runInProcess(damaged, dir, limit);
  EXPECT_EQ(failed.status, kExitSegmentFailed);
  EXPECT_EQ(failed.err, "segment 0 failed: Restored data doesn't match checksum\n");
  EXPECT_EQ(failed.file, Bytes(damaged.begin(), damaged.begin() + kImageHeaderSize));
}

}  // namespace
}  // namespace drux::robustness
