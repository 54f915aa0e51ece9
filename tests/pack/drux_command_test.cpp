// The drux command run as a program: packed images expand back with undrux, the header
// is rewritten as documented, --info describes the streams, -t checks images without
// writing, and every bad input or failed write ends with its message and status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/little_endian.h"
#include "pack/frame/image_writer.h"
#include "drux_test_images.h"
#include "sample_data.h"
#include "test_support.h"

namespace drux::pack {
namespace {

using testing::Bytes;

// Header bytes drux rewrites: each segment's file offset, size and stored size.
bool isRewrittenField(std::size_t at) {
  // Each field is four bytes wide, so a field at offset 16 covers bytes 16 to 19 and byte 20 is
  // outside it.
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    for (const std::size_t field : {segmentFileOffsetAt(i), segmentSizeAt(i), segmentStoredSizeAt(i)})
      if (at >= field && at < field + 4) return true;
  }
  return false;
}

// What one drux run left behind: its status and output text, and the bytes of the packed file. The
// bytes are empty when no file was written, so look at run.status first.
struct Packed {
  test::CommandResult run;
  Bytes bytes;
};

// Writes the input to in.img, runs drux with the options ahead of the two paths, and reads
// packed.img back. The names are fixed, so each call in the same directory replaces the files of
// the one before, and packed.img stays there for tests that need its path.
Packed pack(const test::TempDir& dir, const Bytes& input, const std::vector<std::string>& options) {
  const std::string in = dir.file("in.img");
  const std::string out = dir.file("packed.img");
  test::writeFile(in, input);
  // Removes the output of an earlier call. Otherwise a run that failed to write would be judged by
  // the old file's bytes.
  std::filesystem::remove(out);
  std::vector<std::string> args = options;
  args.push_back(in);
  args.push_back(out);
  Packed p;
  p.run = runDrux(args);
  p.bytes = test::readFile(out).value_or(Bytes{});
  return p;
}

// Runs undrux on the packed bytes and returns the expanded file. If undrux fails, the failure is
// recorded and nullopt returned; an empty optional never equals a Bytes value, so a caller's
// EXPECT_EQ fails as well.
std::optional<Bytes> expand(const test::TempDir& dir, const Bytes& packed) {
  const std::string in = dir.file("to-expand.img");
  const std::string out = dir.file("expanded.img");
  test::writeFile(in, packed);
  const test::CommandResult run = test::runCommand({UNDRUX_PATH, in, out});
  if (run.status != 0) {
    ADD_FAILURE() << "undrux: " << run.status << " " << run.err;
    // ADD_FAILURE records the failure but does not leave the function, so the return has to be
    // explicit.
    return std::nullopt;
  }
  return test::readFile(out);
}

// Levels 1 to 9 are each packed with the default single thread and with three, over the same
// image.
TEST(DruxCommand, PackedImagesExpandBackByteForByteAtEveryLevelAndThreadCount) {
  const test::TempDir dir;
  const Bytes image = expandedImage(sampleSegments());
  for (char level = '1'; level <= '9'; ++level) {
    // The braces build a two-character string, such as "-1", from the dash and the digit.
    const std::string levelOption = {'-', level};
    const Packed one = pack(dir, image, {levelOption});
    ASSERT_EQ(one.run.status, 0) << one.run.err;
    EXPECT_EQ(one.run.out, "");
    EXPECT_LT(one.bytes.size(), image.size()) << "level " << level;
    EXPECT_EQ(expand(dir, one.bytes), image) << "level " << level;
    const Packed three = pack(dir, image, {levelOption, "-T", "3"});
    // The thread count may change only the speed: the packed files must match byte for byte, not
    // merely expand to the same image.
    EXPECT_EQ(three.bytes, one.bytes) << "level " << level << " with 3 threads";
  }
}

TEST(DruxCommand, RewritesOnlyTheSegmentFieldsAndKeepsByteTwelve) {
  const test::TempDir dir;
  const Segments segs = sampleSegments();
  // A flags byte other than zero shows the difference between the two tools: drux carries it over,
  // while undrux clears it.
  const Bytes image = expandedImage(segs, 0x5C);
  const Packed packed = pack(dir, image, {"-T2", "-v"});
  ASSERT_EQ(packed.run.status, 0) << packed.run.err;
  // The -v summary goes to standard error. The text stops before the ratio's value, so only the
  // two sizes are pinned.
  EXPECT_NE(packed.run.err.find("packed.img: " + std::to_string(image.size()) + " -> " +
                                std::to_string(packed.bytes.size()) + " bytes, ratio "),
            std::string::npos)
      << packed.run.err;
  const Bytes& p = packed.bytes;
  // The checks below index into the header, so a shorter file has to end the test here.
  ASSERT_GE(p.size(), kImageHeaderSize);
  for (std::size_t k = 0; k < kImageHeaderSize; ++k) {
    if (!isRewrittenField(k)) {
      EXPECT_EQ(p[k], image[k]) << "header byte " << k;
    }
  }
  EXPECT_EQ(p[kFlagsOffset], 0x5C);
  // The streams follow the header back to back in index order and fill the file.
  std::uint32_t offset = kImageHeaderSize;
  // The running offset starts right after the 256-byte header and grows by each stored size, so a
  // gap, an overlap or another order would show up as a wrong file offset.
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    EXPECT_EQ(loadLE32(&p[segmentFileOffsetAt(i)]), offset) << "segment " << i;
    EXPECT_EQ(loadLE32(&p[segmentSizeAt(i)]), segs.s[i].size()) << "segment " << i;
    const std::uint32_t stored = loadLE32(&p[segmentStoredSizeAt(i)]);
    // subspan needs a range inside the file, so a stored size that runs past the end stops the
    // test before the slice is taken.
    ASSERT_LE(offset + stored, p.size());
    EXPECT_TRUE(test::decodesTo(ByteView(p).subspan(offset, stored), segs.s[i])) << "segment " << i;
    offset += stored;
  }
  // The last stream ends exactly where the file does, so nothing trails it.
  EXPECT_EQ(offset, p.size());
  // undrux clears byte 12; everything else comes back.
  Bytes expected = image;
  expected[kFlagsOffset] = 0;
  EXPECT_EQ(expand(dir, p), expected);
}

// The input's segments lie out of order, with bytes around them that belong to no segment. drux
// must find each one through its header fields and drop the rest.
TEST(DruxCommand, TakesSegmentsFromAnywhereInTheFile) {
  const test::TempDir dir;
  const Segments segs = sampleSegments();
  ImageLayout layout;
  layout.headerTemplate = patternedHeader();
  // undrux clears this byte, so starting from zero lets the result be compared with a plain
  // expanded image.
  layout.headerTemplate[kFlagsOffset] = 0;
  // Segment 2 comes first in the file, then 0, then 1. The 77 bytes after the header and the 10 at
  // the end must not reach the packed image.
  layout.storedOrder = {2, 0, 1};
  layout.gapAfterHeader = Bytes(77, 0xEE);
  layout.trailer = Bytes(10, 0x11);
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    // The stored bytes are the content itself and the size equals theirs, which is what makes drux
    // accept the image as an expanded one.
    layout.segments[i].stored = segs.s[i];
    layout.segments[i].size = static_cast<std::uint32_t>(segs.s[i].size());
  }
  const Bytes scattered = buildImage(layout);
  const Packed packed = pack(dir, scattered, {});
  ASSERT_EQ(packed.run.status, 0) << packed.run.err;
  const std::optional<Bytes> expanded = expand(dir, packed.bytes);
  // expanded is dereferenced below, which needs a value to be present.
  ASSERT_TRUE(expanded.has_value());
  EXPECT_EQ(*expanded, expandedImage(segs)) << "the same image, laid out back to back";
}

TEST(DruxCommand, BuildsAnImageFromThreeFiles) {
  const test::TempDir dir;
  const Segments segs = sampleSegments();
  std::vector<std::string> args = {"--segments"};
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    const std::string path = dir.file(std::string(1, static_cast<char>('0' + i)));
    // Segment 1 is given as an empty file, so this mode is also tried with a segment that has no
    // content.
    test::writeFile(path, i == 1 ? Bytes{} : segs.s[i]);
    args.push_back(path);
  }
  // The output path comes last, after the three segment files in index order.
  args.push_back(dir.file("packed.img"));
  const test::CommandResult run = runDrux(args);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::optional<Bytes> packed = test::readFile(dir.file("packed.img"));
  ASSERT_TRUE(packed.has_value());
  Segments expectedSegs = segs;
  // Mirrors the empty file written for segment 1 above.
  expectedSegs.s[1].clear();
  Bytes expected = expandedImage(expectedSegs);
  std::fill(expected.begin(), expected.begin() + kImageHeaderSize, 0);  // a zeroed header ...
  std::uint32_t offset = kImageHeaderSize;
  for (unsigned i = 0; i < kSegmentCount; ++i) {  // ... but for the segment fields
    const auto size = static_cast<std::uint32_t>(expectedSegs.s[i].size());
    // The empty segment does not move the offset on, so segments 1 and 2 both start at 256 plus
    // the size of segment 0.
    storeLE32(&expected[segmentFileOffsetAt(i)], offset);
    storeLE32(&expected[segmentSizeAt(i)], size);
    storeLE32(&expected[segmentStoredSizeAt(i)], size);
    offset += size;
  }
  EXPECT_EQ(expand(dir, *packed), expected);
}

// Each segment is chosen to come out as a different kind of block, so the three block lines differ
// and none can stand in for another.
TEST(DruxCommand, InfoDescribesFramesBlocksAndTables) {
  const test::TempDir dir;
  Segments segs;
  segs.s[0] = testing::textLike(41, 300000);   // three frames' worth of blocks, compressed
  segs.s[1] = Bytes(1000, 'x');                // one RLE block
  segs.s[2] = testing::randomBytes(42, 3000);  // one raw block
  // Without a checksum the frame sizes can be worked out by hand, and the report has to say "0
  // with checksum".
  const Packed packed = pack(dir, expandedImage(segs), {"--no-checksum"});
  ASSERT_EQ(packed.run.status, 0) << packed.run.err;
  test::writeFile(dir.file("p.img"), packed.bytes);
  const test::CommandResult info = runDrux({"--info", dir.file("p.img")});
  ASSERT_EQ(info.status, 0) << info.err;
  const std::string& t = info.out;
  EXPECT_NE(t.find("byte 12 (flags)  0x00"), std::string::npos) << t;
  // Segment 0 takes three blocks at 128 KiB each: 131072 + 131072 + 37856 = 300000 bytes.
  EXPECT_NE(t.find("blocks           raw 0, RLE 0, compressed 3\n"), std::string::npos) << t;
  EXPECT_NE(t.find("blocks           raw 0, RLE 1, compressed 0\n"), std::string::npos) << t;
  EXPECT_NE(t.find("blocks           raw 1, RLE 0, compressed 0\n"), std::string::npos) << t;
  EXPECT_NE(t.find("frames           1 (0 with checksum, 0 skippable)"), std::string::npos) << t;
  // A lone RLE block: a 7-byte frame header, a 3-byte block header and the byte.
  EXPECT_NE(t.find("ratio            90.909 (1000 -> 11 bytes)"), std::string::npos) << t;
}

TEST(DruxCommand, HelpAndVersion) {
  const test::CommandResult help = runDrux({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("drux [OPTIONS] EXPANDED PACKED"), std::string::npos);
  // The two spaces after the last "--" make it match the entry for the bare "--", not the start of
  // a long option such as "--fast".
  for (const char* option : {"-1 ... -9, --level=N", "--fast", "--best", "-T, --threads=N", "--checksum",
                             "--no-checksum", "-f, --force", "-k, --keep", "-q, --quiet", "-v, --verbose", "--segments",
                             "--info", "-t, --test", "-h, --help", "-V, --version", "--  "})
    EXPECT_NE(help.out.find(option), std::string::npos) << option << " undocumented";
  const test::CommandResult version = runDrux({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("drux ", 0), 0u);
  EXPECT_NE(version.out.find("License: MIT"), std::string::npos);
  // Their output is all they do, so failing to write it is a failure.
  for (const char* option : {"--help", "--version"}) {
    // The redirection needs a shell. On Linux, writes to /dev/full fail with "No space left on
    // device", so the failure can be had without filling a disk.
    const test::CommandResult full =
        test::runCommand({test::kHostShell, "-c", test::shellWord(DRUX_PATH) + " " + option + " > /dev/full"});
    EXPECT_EQ(full.status, 5) << option;
    EXPECT_EQ(full.err, "drux: cannot write standard output: No space left on device\n") << option;
  }
}

// Starts from one sound packed image and damages a copy in one place per case, so each message can
// be traced to a single change. Every image is tested alone first, then all of them in one run.
TEST(DruxCommand, TestModeDecodesEverySegmentAndWritesNothing) {
  const test::TempDir dir;
  const Bytes sound = pack(dir, expandedImage(sampleSegments()), {}).bytes;
  // The offsets below are read from the header, so an empty result from pack() has to stop the
  // test first.
  ASSERT_FALSE(sound.empty());
  const std::uint32_t stored0 = loadLE32(&sound[segmentStoredSizeAt(0)]);
  const std::uint32_t offset1 = loadLE32(&sound[segmentFileOffsetAt(1)]);
  Bytes badChecksum = sound;
  // Segment 0 starts right after the header, so its last byte is at header size + stored size - 1.
  // The XOR flips one bit, which changes the byte whatever its value.
  badChecksum[kImageHeaderSize + stored0 - 1] ^= 0x40;  // the last byte of segment 0 is in its checksum
  Bytes pastEnd = sound;
  // Segment 2 is the last in the file, so one more stored byte already reaches past the end.
  storeLE32(&pastEnd[segmentStoredSizeAt(2)], loadLE32(&pastEnd[segmentStoredSizeAt(2)]) + 1);
  Bytes wrongSize = sound;
  // The stream stays intact and only the size it should expand to is off by one. The expected text
  // leaves the reason after "segment 1: " open.
  storeLE32(&wrongSize[segmentSizeAt(1)], loadLE32(&wrongSize[segmentSizeAt(1)]) + 1);
  Bytes tooLarge = sound;
  // 0xFFFFFF00 is 4294967040; with the 256-byte header alone that makes 4294967296, or 2^32, one
  // more than 32 bits can hold.
  storeLE32(&tooLarge[segmentSizeAt(0)], 0xFFFFFF00);
  Bytes notFrames = sound;
  // Clears the first four bytes of segment 1's stream, where the magic number of its frame stands.
  std::fill(notFrames.begin() + offset1, notFrames.begin() + offset1 + 4, 0);

  struct Case {
    const char* name;
    Bytes image;
    std::string error;  // after "drux: PATH"; empty for a sound image
  };
  const Case cases[] = {
      {"sound", sound, ""},
      {"checksum", badChecksum, ": segment 0: Restored data doesn't match checksum"},
      {"past-end", pastEnd, ": segment 2: Src size is incorrect"},
      {"wrong-size", wrongSize, ": segment 1: "},
      {"too-large", tooLarge, ": expanded image would be "},
      {"not-frames", notFrames, ": segment 1: Unknown frame descriptor"},
      {"short", Bytes(100, 0), ": not an image: 100 bytes, shorter than the 256-byte header"},
      {"expanded", expandedImage(sampleSegments()), " looks expanded (its stored sizes equal its sizes)"},
  };
  std::vector<std::string> all = {"-t", "-v"};
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    test::writeFile(path, c.image);
    all.push_back(path);
    const test::CommandResult run = runDrux({"-t", path});
    // 0 for a sound image, 4 for one that is damaged or is not a packed image.
    EXPECT_EQ(run.status, c.error.empty() ? 0 : 4) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    if (c.error.empty()) {
      EXPECT_EQ(run.err, "") << c.name;
    } else {
      EXPECT_EQ(run.err.rfind("drux: " + path + c.error, 0), 0u) << c.name << ": " << run.err;
      // One newline means one message: a damaged image is reported once, with no further lines
      // after it.
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
    }
  }
  // Several images: every one is checked, -v names the sound ones, and one damaged
  // image fails the run.
  const test::CommandResult run = runDrux(all);
  // The sound image comes first and the damaged ones after it, and the status still reports the
  // damage.
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.out, dir.file("sound") + ": ok\n");
  // One line for every case but the sound one: 8 - 1 = 7.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), std::size(cases) - 1) << run.err;
  // The directory holds the 8 case files plus in.img and packed.img, 10 entries in all. A
  // default-constructed iterator marks the end of the listing.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
            static_cast<std::ptrdiff_t>(std::size(cases) + 2))
      << "-t writes nothing: only the cases and pack()'s two files are there";
}

// With 0 bytes on both sides there is nothing to divide, so the table row and the segment's own
// ratio line show a dash.
TEST(DruxCommand, InfoShowsNoRatioForAnEmptySegment) {
  const test::TempDir dir;
  Segments segs = sampleSegments();
  segs.s[1].clear();
  const Packed packed = pack(dir, expandedImage(segs), {});
  ASSERT_EQ(packed.run.status, 0) << packed.run.err;
  // Reads the packed.img that pack() left in the directory.
  const test::CommandResult info = runDrux({"--info", dir.file("packed.img")});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("            0            0        -\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("ratio            - (0 -> 0 bytes)"), std::string::npos) << info.out;
}

// Prepares one input for each kind of failure, then checks the status and message of every command
// in the table.
TEST(DruxCommand, FailsClearlyWithItsStatus) {
  const test::TempDir dir;
  const std::string good = dir.file("good.img");
  test::writeFile(good, expandedImage(sampleSegments()));
  const std::string shortFile = dir.file("short.img");
  test::writeFile(shortFile, Bytes(100, 0));
  Bytes past = expandedImage(sampleSegments());
  // Size and stored size grow together and stay equal, so the image still counts as expanded. The
  // one thing wrong is that segment 2, the last one, ends a byte past the file.
  storeLE32(&past[segmentSizeAt(2)], loadLE32(&past[segmentSizeAt(2)]) + 1);
  storeLE32(&past[segmentStoredSizeAt(2)], loadLE32(&past[segmentStoredSizeAt(2)]) + 1);
  const std::string pastEnd = dir.file("past.img");
  test::writeFile(pastEnd, past);
  Bytes packedAlready = expandedImage(sampleSegments());
  // A stored size that differs from the size breaks the mark of an expanded image, while the
  // content is still plain data.
  storeLE32(&packedAlready[segmentStoredSizeAt(1)], 1000);
  const std::string notExpanded = dir.file("packed-already.img");
  test::writeFile(notExpanded, packedAlready);
  // A packed image whose first stream ends inside a block.
  const Packed packed = pack(dir, expandedImage(sampleSegments()), {});
  Bytes cut = packed.bytes;
  // Only the stored size of segment 0 shrinks; the file and the other offsets stay as they were.
  // The same image serves twice: drux refuses it as already packed, and --info reports the
  // truncated stream.
  storeLE32(&cut[segmentStoredSizeAt(0)], loadLE32(&cut[segmentStoredSizeAt(0)]) - 5);
  const std::string truncated = dir.file("truncated.img");
  test::writeFile(truncated, cut);
  // This path is never created, so that opening it fails.
  const std::string missing = dir.file("missing.img");
  // The commands in the table share this output path, and its absence is checked once they have
  // all run.
  const std::string out = dir.file("out.img");

  // The message is searched for anywhere in standard error, so a row needs to give only the part
  // that tells its failure apart.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // The rows are grouped by status: 2 for bad arguments, 3 for input that cannot be read, 4 for an
  // image that is not acceptable, 5 for output that cannot be written. The --info rows at the end
  // use 3 and 4 in the same way. -f does not make a device acceptable as output.
  const Case cases[] = {
      {"no arguments", {}, 2, "expected the expanded image and the packed image, got 0"},
      {"one path", {good}, 2, "expected the expanded image and the packed image, got 1"},
      {"unknown option", {"-x", good, out}, 2, "unknown option '-x'"},
      {"level out of range", {"-0", good, out}, 2, "level must be 1 to 9"},
      {"thread count not a number", {"-T", "two", good, out}, 2, "-T takes a thread count"},
      {"thread count missing", {good, out, "-T"}, 2, "-T needs a thread count"},
      {"two modes", {"--info", "--segments", good}, 2, "cannot be combined"},
      {"segments short of a path", {"--segments", good, good, out}, 2, "--segments takes three"},
      {"missing input", {missing, out}, 3, "cannot read " + missing + ": No such file or directory"},
      {"directory as input", {dir.path().string(), out}, 3, "Is a directory"},
      {"device as input", {"/dev/null", out}, 3, "cannot read /dev/null: not a regular file"},
      {"missing segment file", {"--segments", good, missing, good, out}, 3, "cannot read " + missing},
      {"shorter than a header", {shortFile, out}, 4, "100 bytes, shorter than the 256-byte header"},
      {"segment past the end", {pastEnd, out}, 4, "segment 2 (offset"},
      {"stored size not the size", {notExpanded, out}, 4, "not an expanded image"},
      {"packed image as input", {truncated, out}, 4, truncated + ": already packed; expand it with undrux"},
      {"device as output", {good, "/dev/full"}, 5, "/dev/full is not a regular file"},
      {"device as output, forced", {"-f", good, "/dev/full"}, 5, "/dev/full is not a regular file"},
      {"output in a missing directory", {good, dir.file("no/such/dir.img")}, 5, "cannot write"},
      {"info on a missing file", {"--info", missing}, 3, "cannot read"},
      {"info on a short file", {"--info", shortFile}, 4, "shorter than the 256-byte header"},
      {"info on a cut stream", {"--info", truncated}, 4, "segment 0: truncated"},
      {"info on an expanded image", {"--info", good}, 4,
       good + " looks expanded (its stored sizes equal its sizes); pack it with drux"},
  };
  for (const Case& c : cases) {
    const test::CommandResult run = runDrux(c.args);
    EXPECT_EQ(run.status, c.status) << c.what;
    // Every failure must begin with the program's name, whichever stage it comes from.
    EXPECT_EQ(run.err.rfind("drux: ", 0), 0u) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
  }
  EXPECT_FALSE(test::readFile(out).has_value()) << "no failed command leaves an output";
}

}  // namespace
}  // namespace drux::pack
