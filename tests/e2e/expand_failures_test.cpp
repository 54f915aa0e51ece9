// Failed runs: exit status, the one message, and exactly what is left in the output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "e2e_fixtures.h"

namespace drux::e2e {
namespace {

using pack::ImageLayout;

// Sizes and salts differ, so the length and bytes of a partial output show which segments were
// written. With the 256-byte header, a full expansion is 6856 bytes.
const Bytes kC0 = textOf(4000, 11);
const Bytes kC1 = textOf(2500, 12);
const Bytes kC2 = textOf(100, 13);

// Builds a new layout on each call, so a test can damage its copy without changing what the others
// see.
ImageLayout goodLayout() {
  ImageLayout layout;
  layout.headerTemplate = pack::patternedHeader();
  pack::PlainFrameOptions options;
  options.blockSize = 1024;
  layout.segments[0] = segmentOf(kC0, options);
  layout.segments[1] = segmentOf(kC1, options);
  layout.segments[2] = segmentOf(kC2, options);
  return layout;
}

Bytes headerOf(const Bytes& packed) { return Bytes(packed.begin(), packed.begin() + pack::kImageHeaderSize); }

// The order counts: the test compares with >=, so a later value must mean that more output is
// left. The value nothing stands for no file at all, not for an empty one.
enum class Left { nothing, headerOnly, afterSegment0, afterSegment1 };

// image is a callable, so the damaged image is built inside the test that runs the case.
struct FailureCase {
  const char* label;
  std::function<Bytes()> image;
  int status;
  const char* err;  // exact standard error
  Left left;
};

// Status 6 is a failed segment; "No error detected" means it decoded cleanly but to fewer bytes
// than its size. Status 8 refuses the image before any output exists. Storing segment 1 last puts
// its one extra stored byte outside the file rather than in segment 2. Offset 0xFFFFFFF0 plus 0x20
// is 0x10 in 32 bits, so a wrapped sum would seem in range. The last row's sizes add up to 2^33,
// so with the header a wrapped total would be an innocent 256.
const FailureCase kFailures[] = {
    {"empty stream for 5 bytes",
     [] { ImageLayout s = goodLayout(); s.segments[0].stored.clear(); s.segments[0].size = 5; return pack::buildImage(s); },
     6, "segment 0 failed: No error detected\n", Left::headerOnly},
    {"stream shorter than its size",
     [] { ImageLayout s = goodLayout(); s.segments[1].size += 1; return pack::buildImage(s); }, 6,
     "segment 1 failed: No error detected\n", Left::afterSegment0},
    {"second segment's checksum wrong",
     [] { ImageLayout s = goodLayout(); s.segments[1].stored.back() ^= 1; return pack::buildImage(s); }, 6,
     "segment 1 failed: Restored data doesn't match checksum\n", Left::afterSegment0},
    {"stream longer than its size",
     [] { ImageLayout s = goodLayout(); s.segments[2].size -= 1; return pack::buildImage(s); }, 6,
     "segment 2 failed: Destination buffer is too small\n", Left::afterSegment1},
    {"stored range runs past the end",
     [] { ImageLayout s = goodLayout(); s.storedOrder = {0, 2, 1}; s.segments[1].storedSizeField = static_cast<std::uint32_t>(s.segments[1].stored.size() + 1); return pack::buildImage(s); },
     6, "segment 1 failed: Src size is incorrect\n", Left::afterSegment0},
    {"stored range starts past the end",
     [] { ImageLayout s = goodLayout(); s.segments[0].fileOffsetField = 0xFFFFFFF0; s.segments[0].storedSizeField = 0x20; return pack::buildImage(s); },
     6, "segment 0 failed: Src size is incorrect\n", Left::headerOnly},
    {"largest expandable total is let through",
     [] {
       ImageLayout s = goodLayout();
       s.segments[0].stored.clear();  // fails before any large buffer is needed
       s.segments[0].size = 5;
       // Brings header and sizes to exactly 4294967295, the largest total 32 bits hold: 256 + 5 +
       // 2500 + 4294964534. Status 6 instead of 8 shows that the total check passed; the next case
       // is one byte larger and is refused.
       s.segments[2].size = 0xFFFFFFFFu - 256 - 5 - s.segments[1].size;
       return pack::buildImage(s);
     },
     6, "segment 0 failed: No error detected\n", Left::headerOnly},
    {"total beyond 32 bits",
     [] { ImageLayout s = goodLayout(); s.segments[2].size = 0xFFFFFFFFu - 256 - 4000 - 2500 + 1; return pack::buildImage(s); }, 8,
     "undrux: expanded image would be 4294967296 bytes, beyond what 32-bit offsets describe\n", Left::nothing},
    {"sizes that wrap 32 bits",
     [] { ImageLayout s = goodLayout(); s.segments[0].size = 0xFFFFFFFFu; s.segments[1].size = 0xFFFFFFFFu; s.segments[2].size = 2; return pack::buildImage(s); }, 8,
     "undrux: expanded image would be 8589934848 bytes, beyond what 32-bit offsets describe\n", Left::nothing},
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing case,
// where it would otherwise dump the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class ExpandFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ExpandFailures, StatusMessageAndPartialOutput) {
  const FailureCase& c = GetParam();
  const Bytes packed = c.image();
  const Expansion e = expandBytes(packed);
  EXPECT_EQ(e.run.status, c.status);
  EXPECT_EQ(e.run.err, c.err);
  EXPECT_EQ(e.run.out, "");

  if (c.left == Left::nothing) {
    EXPECT_FALSE(e.output) << "an output file was created";
    return;
  }
  Bytes expected = headerOf(packed);  // the header exactly as read, never rewritten
  // The segment that failed is never part of the expected bytes, even where its data was decoded
  // before the checksum turned out wrong.
  if (c.left >= Left::afterSegment0) expected.insert(expected.end(), kC0.begin(), kC0.end());
  if (c.left >= Left::afterSegment1) expected.insert(expected.end(), kC1.begin(), kC1.end());
  // Stops here if there is no file, as the next line dereferences the optional.
  ASSERT_TRUE(e.output);
  // Compared inside EXPECT_TRUE so that a mismatch prints two sizes rather than thousands of
  // bytes.
  EXPECT_TRUE(*e.output == expected) << "output of " << e.output->size() << " bytes, expected " << expected.size();
}

// GoogleTest accepts only letters, digits and underscores in these names, so "second segment's
// checksum wrong" becomes "second_segment_s_checksum_wrong". Labels must still differ after this
// replacement, because names have to be unique.
INSTANTIATE_TEST_SUITE_P(Images, ExpandFailures, ::testing::ValuesIn(kFailures), [](const auto& testInfo) {
  std::string name = testInfo.param.label;
  for (char& ch : name) {
    // The cast matters where char is signed: passing a negative value to isalnum is undefined.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

TEST(ExpandCommandLine, WrongArgumentCountDoesNothing) {
  test::TempDir dir;
  const std::string a = dir.file("a");
  const std::string b = dir.file("b");
  const std::string c = dir.file("c");
  // A valid image, so the argument count is the only reason left for the run to stop.
  test::writeFile(a, pack::buildImage(goodLayout()));
  // None, one and three arguments: both sides of the expected two.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {a}, {a, b, c}}) {
    const test::CommandResult r = runUndrux(args);
    EXPECT_EQ(r.status, 2) << args.size() << " arguments";
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_FALSE(std::filesystem::exists(b));
  EXPECT_FALSE(std::filesystem::exists(c));
}

// Each kind of file problem has its own exit status and prints nothing, so the status alone tells
// a caller what went wrong.
TEST(ExpandCommandLine, FileProblems) {
  test::TempDir dir;
  const std::string good = dir.file("good.img");
  const std::string out = dir.file("out.img");
  test::writeFile(good, pack::buildImage(goodLayout()));

  struct Case {
    const char* label;
    std::string in;
    std::string out;
    int status;
  };
  // A directory can be opened for reading but not read, which is why it gives 4 and not the 3 of a
  // missing file. The last case has a good input, so only opening the output can fail.
  const Case cases[] = {
      {"missing input", dir.file("missing.img"), out, 3},
      {"input that cannot be read", dir.path().string(), out, 4},
      {"output in a missing directory", good, dir.file("no/such/dir/out.img"), 5},
  };
  for (const Case& c : cases) {
    const test::CommandResult r = runUndrux({c.in, c.out});
    EXPECT_EQ(r.status, c.status) << c.label;
    EXPECT_EQ(r.out, "") << c.label;
    EXPECT_EQ(r.err, "") << c.label;
    EXPECT_FALSE(std::filesystem::exists(c.out)) << c.label;
  }
}

TEST(ExpandCommandLine, ExistingOutputIsReplacedOnlyOnceOpened) {
  // OUT is opened without truncation, to tell whether it is PACKED, and emptied after:
  // a longer file left there keeps none of its bytes, whether the run succeeds or a
  // segment fails, and is not touched by a run refused before OUT is opened.
  test::TempDir dir;
  const std::string in = dir.file("packed.img");
  const std::string out = dir.file("out.img");
  // Longer than the 6856 bytes of a full expansion, so an output that was not emptied would keep a
  // tail of 0xEE bytes and fail the size check.
  const Bytes stale(64 * 1024, 0xEE);
  ImageLayout damaged = goodLayout();
  // Damages segment 1 rather than 0, so that some new data has already been written when the run
  // fails.
  damaged.segments[1].stored.back() ^= 1;
  ImageLayout tooLarge = goodLayout();
  // Together with the header and the other two segments this passes 32 bits, so the image is
  // refused while the old output is still untouched.
  tooLarge.segments[2].size = 0xFFFFFFF0u;
  const Bytes good = pack::buildImage(goodLayout());
  const Bytes bad = pack::buildImage(damaged);
  // left is the exact content expected after a failed run. For status 0 it is unused, and only the
  // length of the output is checked.
  struct Case {
    const char* label;
    Bytes packed;
    int status;
    Bytes left;
  };
  const Case cases[] = {
      {"success", good, 0, {}},
      {"segment failure", bad, 6, concat({headerOf(bad), kC0})},
      {"refused image", pack::buildImage(tooLarge), 8, stale},
  };
  for (const Case& c : cases) {
    test::writeFile(in, c.packed);
    // Written again before each run, so no case inherits what the previous one left.
    test::writeFile(out, stale);
    const test::CommandResult r = runUndrux({in, out});
    EXPECT_EQ(r.status, c.status) << c.label << ": " << r.err;
    const std::optional<Bytes> left = test::readFile(out);
    ASSERT_TRUE(left) << c.label;
    if (c.status == 0) {
      EXPECT_EQ(left->size(), 256 + kC0.size() + kC1.size() + kC2.size()) << c.label;
    } else {
      EXPECT_TRUE(*left == c.left) << c.label << ": " << left->size() << " bytes left";
    }
  }
}

TEST(ExpandCommandLine, InputShorterThanTheHeader) {
  test::TempDir dir;
  const std::string out = dir.file("out.img");
  // 255 is the largest size that is still too short; 0 checks that an empty file gets the same
  // message as a partial header.
  for (std::size_t size : {0u, 1u, 255u}) {
    const std::string in = dir.file("short.img");
    test::writeFile(in, Bytes(size, 0));
    const test::CommandResult r = runUndrux({in, out});
    EXPECT_EQ(r.status, 8) << size;
    EXPECT_EQ(r.err, "undrux: " + in + " is " + std::to_string(size) +
                         " bytes, shorter than the 256-byte image header\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST(ExpandCommandLine, SegmentWithoutBufferDecodesIntoNoDestination) {
  // Segment 0 announces 3.5 GiB under a 1 GiB allocation cap. A regular file as OUT takes
  // the segment frame by frame, so only its one small frame needs a buffer: the segment
  // decodes and fails the size comparison. Anything else takes whole segments, whose
  // buffer cannot be had: the segment is decoded with no destination.
  constexpr std::uint32_t kHuge = 0xE0000000;
  test::TempDir dir;
  const std::string in = dir.file("huge.img");
  const std::string out = dir.file("out.img");
  const test::CommandOptions capped{.memoryLimitMiB = 1024};

  ImageLayout writes = goodLayout();
  // The total, 256 + 3758096384 + 2500 + 100, still fits in 32 bits, so the image is not refused
  // with status 8 and decoding is reached.
  writes.segments[0].size = kHuge;
  const Bytes packed = pack::buildImage(writes);
  test::writeFile(in, packed);
  test::CommandResult r = test::runCommand({UNDRUX_PATH, in, out}, capped);
  EXPECT_EQ(r.status, 6);
  EXPECT_EQ(r.err, "segment 0 failed: No error detected\n");
  // Comparing the optional with plain bytes also fails if the file is absent. Only the header may
  // be there: the 4000 bytes that did decode must not remain.
  EXPECT_EQ(test::readFile(out), headerOf(packed));
  r = test::runCommand({UNDRUX_PATH, in, "/dev/null"}, capped);
  EXPECT_EQ(r.status, 6);
  EXPECT_EQ(r.err, "segment 0 failed: Operation on NULL destination buffer\n");

  ImageLayout writesNothing = goodLayout();
  // An empty frame decodes to zero bytes and so needs no destination. Both kinds of output
  // therefore reach the size comparison, 0 against 3.5 GiB, and give the same message, unlike the
  // frame with content above.
  writesNothing.segments[0].stored = plainStream({});
  writesNothing.segments[0].size = kHuge;
  test::writeFile(in, pack::buildImage(writesNothing));
  for (const std::string& output : {out, std::string("/dev/null")}) {
    r = test::runCommand({UNDRUX_PATH, in, output}, capped);
    EXPECT_EQ(r.status, 6) << output;
    EXPECT_EQ(r.err, "segment 0 failed: No error detected\n") << output;
  }
}

TEST(ExpandCommandLine, FailedWritesAreReported) {
  // On Linux, writes to this device fail with "no space left"; other systems may not have it.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  test::TempDir dir;
  const std::string in = dir.file("good.img");
  // Both an image small enough that every write is buffered until the end and one whose
  // segments overflow the buffer along the way.
  ImageLayout big = goodLayout();
  big.segments[1] = segmentOf(textOf(300000, 14));
  // The default layout has no segment data, so the header is all there is to write and its failure
  // must be reported too.
  for (const ImageLayout& layout : {goodLayout(), big, ImageLayout{}}) {
    test::writeFile(in, pack::buildImage(layout));
    const test::CommandResult r = runUndrux({in, "/dev/full"});
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 can match only at the start, so this is a prefix test. The system's
    // own error text after it is left open.
    EXPECT_EQ(r.err.rfind("undrux: cannot write /dev/full: ", 0), 0u) << r.err;
    // One newline means one message, even when more than one write could fail.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST(ExpandCommandLine, PipeAsOutputTakesTheDataThenFails) {
  test::TempDir dir;
  const std::string in = dir.file("good.img");
  const std::string fifo = dir.file("out.fifo");
  const Bytes packed = pack::buildImage(goodLayout());
  test::writeFile(in, packed);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // With a reader present the tool's open goes ahead; the few kilobytes it writes fit in
  // the pipe's buffer, so it never waits for them to be read.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // Opening without O_NONBLOCK would wait here for a writer that is started only afterwards.
  ASSERT_GE(reader, 0);
  const test::CommandResult r = runUndrux({in, fifo});
  Bytes received;
  std::uint8_t chunk[4096];
  // The tool has exited by now, so no writer is left: read returns the buffered bytes and then 0,
  // which ends the loop.
  for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;) received.insert(received.end(), chunk, chunk + n);
  ::close(reader);

  // The header cannot be written back over a pipe: the data went through, with the
  // header as read, and the run fails after it.
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.out, "");
  // ESPIPE is the error for seeking on a pipe, which is what going back to the header would take.
  EXPECT_EQ(r.err, "undrux: cannot write " + fifo + ": " + std::strerror(ESPIPE) + "\n");
  EXPECT_TRUE(received == concat({headerOf(packed), kC0, kC1, kC2})) << received.size() << " bytes came through";
}

}  // namespace
}  // namespace drux::e2e
