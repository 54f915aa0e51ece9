// The run against failing files and systems: an input it may not read, an output
// directory it may not write, a header that announces 4 GiB of segments on a tiny file.
// Each ends in its documented status and message, leaves no success line, and returns
// without touching gigabytes. (Missing inputs and output directories, inputs that are
// directories, empty or shorter than the header, and /dev/full as the output are
// covered by the command-line tests of the tool.)

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "child_process.h"
#include "pack/frame/frame_writer.h"
#include "pack/frame/image_writer.h"
#include "test_support.h"
#include "undrux/expansion_run.h"

namespace drux::robustness {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

Bytes smallGoodImage() {
  pack::ImageLayout layout;
  for (unsigned i = 0; i < pack::kSegmentCount; ++i) {
    const Bytes content(10 + i, static_cast<std::uint8_t>('a' + i));
    pack::writePlainFrame(layout.segments[i].stored, content);
    layout.segments[i].size = static_cast<std::uint32_t>(content.size());
  }
  return pack::buildImage(layout);
}

// A directory that the unprivileged child user can enter, with a readable input in it.
struct SharedDir {
  test::TempDir dir;
  std::string in = dir.file("packed.img");
  SharedDir() {
    fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
    test::writeFile(in, smallGoodImage());
    fs::permissions(in, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }
};

ChildOptions asNobody() {
  ChildOptions options;
  options.unprivileged = true;
  return options;
}

// Whether a child started unprivileged can reach the tool (the build tree may lie in a
// directory closed to other users).
bool toolReachableUnprivileged() {
  const ChildResult r = runChild({UNDRUX_PATH}, asNobody());
  return r.status == kExitUsage;
}

TEST(FailingSystem, InputThatCannotBeOpened) {
  if (!toolReachableUnprivileged()) GTEST_SKIP() << "the tool is not reachable for an unprivileged user";
  SharedDir shared;
  fs::permissions(shared.in, fs::perms::none);
  const std::string out = shared.dir.file("out.img");
  const ChildResult r = runChild({UNDRUX_PATH, shared.in, out}, asNobody());
  EXPECT_EQ(r.status, kExitCannotOpenInput);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(fs::exists(out));
}

TEST(FailingSystem, OutputDirectoryReadOnly) {
  if (!toolReachableUnprivileged()) GTEST_SKIP() << "the tool is not reachable for an unprivileged user";
  SharedDir shared;
  const fs::path readOnly = shared.dir.path() / "read-only";
  fs::create_directory(readOnly);
  fs::permissions(readOnly, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  const std::string out = (readOnly / "out.img").string();
  const ChildResult r = runChild({UNDRUX_PATH, shared.in, out}, asNobody());
  EXPECT_EQ(r.status, kExitCannotOpenOutput);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(fs::exists(out));
}

TEST(FailingSystem, FourGibibyteSegmentsOnATinyFile) {
  test::TempDir dir;
  const std::string in = dir.file("huge.img");
  const std::string out = dir.file("out.img");
  // A peak far below what touching the announced sizes would take: they are never
  // cleared or copied, only allocated. Under AddressSanitizer the allocation also maps
  // its shadow (an eighth of it), and the leak checker would read the whole buffer at
  // exit, since the run keeps it reachable; it is switched off for these runs.
#ifdef DRUX_SANITIZED
  constexpr long kMaxRssKiB = 1024 * 1024;
  ChildOptions options;
  options.extraSanitizerOptions = "detect_leaks=0";
#else
  constexpr long kMaxRssKiB = 512 * 1024;
  const ChildOptions options;
#endif

  // Three segments of 4 GiB - 1 each: the expanded image cannot be described, and the
  // run refuses it before creating the output.
  pack::ImageLayout tooLarge;
  for (auto& segment : tooLarge.segments) segment.size = 0xFFFFFFFFu;
  test::writeFile(in, pack::buildImage(tooLarge));
  ChildResult r = runChild({UNDRUX_PATH, in, out}, options);
  EXPECT_EQ(r.status, kExitNotAnImage);
  EXPECT_EQ(r.err, "undrux: expanded image would be 12884902141 bytes, beyond what 32-bit offsets describe\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(out));
  EXPECT_LT(r.maxRssKiB, kMaxRssKiB);

  // One segment of nearly 4 GiB, the largest that fits, whose stream holds 12 bytes: its
  // buffer is allocated but only those bytes are written, and the segment fails the size
  // comparison. Segments 1 and 2 are empty.
  pack::ImageLayout nearlyFull;
  pack::writePlainFrame(nearlyFull.segments[0].stored, Bytes(12, 'x'));
  nearlyFull.segments[0].size = 0xFFFFFFFFu - pack::kImageHeaderSize;
  test::writeFile(in, pack::buildImage(nearlyFull));
  r = runChild({UNDRUX_PATH, in, out}, options);
  EXPECT_EQ(r.status, kExitSegmentFailed);
  EXPECT_EQ(r.err, "segment 0 failed: No error detected\n");
  EXPECT_EQ(r.out, "");
  EXPECT_LT(r.maxRssKiB, kMaxRssKiB);
}

}  // namespace
}  // namespace drux::robustness
