// PACKED changed under the run, by the run itself (OUT is PACKED through some path) or by
// another process, and a run killed part way. None of it may end the run by a signal of
// its own: it succeeds with the output of an ordinary expansion, or ends in the status
// documented for an input that cannot be read in full. A killed run leaves the provisional
// header in OUT.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "child_process.h"
#include "pack/block/segment_compressor.h"
#include "pack/frame/image_writer.h"
#include "test_support.h"
#include "undrux/expansion_run.h"
#include "undrux/image_header.h"

namespace drux::robustness {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Compressed segments of a few hundred kilobytes, so that the decoder reads far into the
// input after the first pages.
Bytes packedImage() {
  static const Bytes image = [] {
    static const char kWords[] = "segment stream frame block literal header offset checksum ";
    pack::ImageLayout layout;
    layout.headerTemplate = pack::patternedHeader();
    for (unsigned i = 0; i < pack::kSegmentCount; ++i) {
      Bytes content(200000 + 1000 * i);
      for (std::size_t k = 0; k < content.size(); ++k) {
        content[k] = static_cast<std::uint8_t>(kWords[(k * (i + 3) + k / 997) % (sizeof kWords - 1)]);
      }
      layout.segments[i].stored = pack::compressSegment(content);
      layout.segments[i].size = static_cast<std::uint32_t>(content.size());
    }
    return pack::buildImage(layout);
  }();
  return image;
}

// An ordinary expansion of packedImage() into a separate file.
struct Reference {
  Bytes expanded;
  std::string line;
};

const Reference& reference() {
  static const Reference r = [] {
    test::TempDir dir;
    const std::string in = dir.file("packed.img");
    const std::string out = dir.file("expanded.img");
    test::writeFile(in, packedImage());
    const ChildResult run = runChild({UNDRUX_PATH, in, out});
    EXPECT_EQ(run.status, kExitOk) << run.err;
    return Reference{test::readFile(out).value_or(Bytes{}), run.out};
  }();
  return r;
}

struct InPlaceCase {
  const char* label;
  // Makes OUT name the file at `packed`; returns the OUT path.
  std::function<std::string(const test::TempDir&, const std::string& packed)> out;
};

const InPlaceCase kInPlace[] = {
    {"same path", [](const test::TempDir&, const std::string& packed) { return packed; }},
    {"symbolic link",
     [](const test::TempDir& dir, const std::string& packed) {
       const std::string link = dir.file("link.img");
       fs::create_symlink(packed, link);
       return link;
     }},
    {"hard link",
     [](const test::TempDir& dir, const std::string& packed) {
       const std::string link = dir.file("link.img");
       fs::create_hard_link(packed, link);
       return link;
     }},
};

TEST(ChangedFiles, OutputThatIsThePackedImageReplacesIt) {
  const Reference& expected = reference();
  ASSERT_FALSE(expected.expanded.empty());
  for (const InPlaceCase& c : kInPlace) {
    test::TempDir dir;
    const std::string packed = dir.file("packed.img");
    test::writeFile(packed, packedImage());
    const std::string out = c.out(dir, packed);

    const ChildResult r = runChild({UNDRUX_PATH, packed, out});
    EXPECT_EQ(r.status, kExitOk) << c.label << ": " << r.err;
    EXPECT_EQ(r.out, expected.line) << c.label;
    EXPECT_EQ(r.err, "") << c.label;
    EXPECT_TRUE(test::readFile(packed) == expected.expanded) << c.label << ": PACKED is not the expansion";
  }
}

// What a run whose PACKED changed leaves in OUT.
enum class Left {
  nothing,         // no OUT was created
  expansion,       // the ordinary expansion
  wholeSegments,   // the header as read, then the segments stored wholly before the cut
};

struct ChangeCase {
  const char* label;
  std::size_t length;  // PACKED's length once changed at the run's first read of it
  int status;
  Left left;
};

const ChangeCase kChanges[] = {
    // Only the header is read before OUT is created; the segments are read after it, a
    // frame at a time, and the first one cut short ends the run.
    {"truncated to half", packedImage().size() / 2, kExitCannotReadInput, Left::wholeSegments},
    {"truncated to nothing", 0, kExitCannotReadInput, Left::nothing},
    // What is appended after the file was opened is not read: the run expands the image
    // as it was.
    {"grown", packedImage().size() + 100000, kExitOk, Left::expansion},
};

// The header as read, then each segment, as the reference expanded it, that lies wholly
// in the first `length` bytes of PACKED, up to the first that does not.
Bytes segmentsStoredBefore(std::size_t length) {
  const Bytes& image = packedImage();
  const Bytes& expanded = reference().expanded;
  Bytes left(image.begin(), image.begin() + pack::kImageHeaderSize);
  std::size_t from = pack::kImageHeaderSize;
  for (unsigned i = 0; i < pack::kSegmentCount; ++i) {
    const SegmentEntry entry = readSegmentEntry(image.data(), i);
    if (std::size_t{entry.fileOffset} + entry.storedSize > length) break;
    left.insert(left.end(), expanded.begin() + from, expanded.begin() + from + entry.size);
    from += entry.size;
  }
  return left;
}

TEST(ChangedFiles, PackedImageChangedWhileTheRunReadsIt) {
#ifdef DRUX_TOOL_EMULATOR
  // The traced process is the emulator, whose own reads and writes (loading the program)
  // come before the tool's.
  GTEST_SKIP() << "syscall stops need the tool to run natively";
#endif
  const Reference& expected = reference();
  for (const ChangeCase& c : kChanges) {
    test::TempDir dir;
    const std::string packed = dir.file("packed.img");
    const std::string out = dir.file("expanded.img");
    test::writeFile(packed, packedImage());
    ChildOptions options;
    options.stopAt = SyscallStop{SyscallStop::Moment::beforeFirstRead, packed,
                                 [&](pid_t) { fs::resize_file(packed, c.length); }};

    const ChildResult r = runChild({UNDRUX_PATH, packed, out}, options);
    ASSERT_TRUE(r.stopReached) << c.label << ": the run never read PACKED";
    EXPECT_EQ(r.status, c.status) << c.label << ": " << r.err;
    switch (c.left) {
      case Left::nothing:
        EXPECT_EQ(r.out, "") << c.label;
        EXPECT_EQ(r.err, "") << c.label;
        EXPECT_FALSE(fs::exists(out)) << c.label;
        break;
      case Left::expansion:
        EXPECT_EQ(r.out, expected.line) << c.label;
        EXPECT_TRUE(test::readFile(out) == expected.expanded) << c.label;
        break;
      case Left::wholeSegments:
        EXPECT_EQ(r.out, "") << c.label;
        EXPECT_EQ(r.err, "undrux: " + packed + " changed while it was read\n") << c.label;
        EXPECT_TRUE(test::readFile(out) == segmentsStoredBefore(c.length)) << c.label;
        break;
    }
  }
}

TEST(ChangedFiles, RunKilledAfterTheHeaderLeavesItInTheOutput) {
#ifdef DRUX_TOOL_EMULATOR
  // The traced process is the emulator, whose own reads and writes (loading the program)
  // come before the tool's.
  GTEST_SKIP() << "syscall stops need the tool to run natively";
#endif
  test::TempDir dir;
  const std::string packed = dir.file("packed.img");
  const std::string out = dir.file("expanded.img");
  test::writeFile(packed, packedImage());
  ChildOptions options;
  options.stopAt = SyscallStop{SyscallStop::Moment::afterFirstWrite, out, [](pid_t pid) { ::kill(pid, SIGKILL); }};

  const ChildResult r = runChild({UNDRUX_PATH, packed, out}, options);
  ASSERT_TRUE(r.stopReached) << "the run never wrote OUT";
  EXPECT_EQ(r.status, 128 + SIGKILL);
  const Bytes& image = packedImage();
  EXPECT_TRUE(test::readFile(out) == Bytes(image.begin(), image.begin() + pack::kImageHeaderSize))
      << "OUT does not hold exactly the header as read";
}

}  // namespace
}  // namespace drux::robustness
