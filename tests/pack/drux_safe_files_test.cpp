// drux against what people do to files: PACKED naming one of the inputs, an existing
// PACKED, a write that fails part way, an interrupt while packing, too little memory, an
// image too large for 32-bit offsets, an input that shrinks or changes. Whatever happens,
// an older PACKED survives every failure and no temporary file is left beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/little_endian.h"
#include "drux_test_images.h"
#include "pack/block/compression_level.h"
#include "pack/cli/file_io.h"
#include "pack/cli/image_streams.h"
#include "sample_data.h"

namespace drux::pack {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// The names in a directory; a temporary file left behind shows up here.
std::vector<std::string> namesIn(const test::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void makeSparseFile(const std::string& path, std::uint64_t size, const Bytes& start = {}) {
  test::writeFile(path, start);
  fs::resize_file(path, size);
}

// An input image and an older PACKED beside it, which every failure must leave as it was.
struct OlderOutput {
  test::TempDir dir;
  std::string in = dir.file("in.img");
  std::string out = dir.file("out.img");
  Bytes older = Bytes(1000, 'o');

  explicit OlderOutput(const Bytes& image) {
    test::writeFile(in, image);
    test::writeFile(out, older);
  }
  std::vector<std::string> names() const { return namesIn(dir); }
  static std::vector<std::string> inputAndOutput() { return {"in.img", "out.img"}; }
};

TEST(DruxSafeFiles, RefusesToWriteOverAnInput) {
  const test::TempDir dir;
  const Bytes image = expandedImage(sampleSegments());
  const std::string img = dir.file("img");
  test::writeFile(img, image);
  fs::create_hard_link(img, dir.file("hard"));
  fs::create_symlink(img, dir.file("soft"));
  for (const char* name : {"a", "b", "c"}) test::writeFile(dir.file(name), Bytes(100, 'x'));
  fs::create_hard_link(dir.file("b"), dir.file("b-link"));
  const std::vector<std::string> before = namesIn(dir);

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{img, img}, img + " is the same file as the input " + img},
      {{img, dir.file("hard")}, dir.file("hard") + " is the same file as the input " + img},
      {{"-f", img, dir.file("soft")}, dir.file("soft") + " is the same file as the input " + img},
      {{"--segments", dir.file("a"), dir.file("b"), dir.file("c"), dir.file("a")}, "is the same file as the input " + dir.file("a")},
      {{"-f", "--segments", dir.file("a"), dir.file("b"), dir.file("c"), dir.file("b-link")},
       "is the same file as the input " + dir.file("b")},
  };
  for (const Case& c : cases) {
    const test::CommandResult run = runDrux(c.args);
    EXPECT_EQ(run.status, 4) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_EQ(test::readFile(img), image);
  EXPECT_EQ(test::readFile(dir.file("a")), Bytes(100, 'x'));
  EXPECT_EQ(namesIn(dir), before);
}

TEST(DruxSafeFiles, ReplacesAnExistingOutputOnlyWithForce) {
  const OlderOutput files(expandedImage(sampleSegments()));
  fs::permissions(files.out, fs::perms::owner_read | fs::perms::owner_write);

  const test::CommandResult refused = runDrux({files.in, files.out});
  EXPECT_EQ(refused.status, 5);
  EXPECT_EQ(refused.err, "drux: " + files.out + " already exists; give -f to replace it\n");
  EXPECT_EQ(test::readFile(files.out), files.older);

  const test::CommandResult forced = runDrux({"-f", files.in, files.out});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_NE(test::readFile(files.out), files.older);
  // The replacement is a new file, with the permissions any new file gets here.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(files.out.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  EXPECT_EQ(files.names(), OlderOutput::inputAndOutput());
}

TEST(DruxSafeFiles, AFailedWriteKeepsTheOlderOutput) {
  // A file-size limit makes the writes fail part way, as a full disk does (SIGXFSZ is
  // ignored, so that the write returns an error instead of killing drux).
  const OlderOutput files(expandedImage(sampleSegments()));
  const test::CommandResult run = test::runCommand(
      {test::kHostShell, "-c", "trap '' XFSZ; ulimit -f 16 && exec " + test::shellWord(DRUX_PATH) + " -f \"$0\" \"$1\"",
       files.in, files.out});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.err, "drux: cannot write " + files.out + ": File too large\n");
  EXPECT_EQ(test::readFile(files.out), files.older);
  EXPECT_EQ(files.names(), OlderOutput::inputAndOutput());
}

TEST(DruxSafeFiles, AnInterruptKeepsTheOlderOutput) {
  Segments segs;
  segs.s[0] = testing::textLike(7, 4 << 20);  // seconds of work at -9
  const OlderOutput files(expandedImage(segs));
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const std::vector<std::string> command = test::withEmulator({DRUX_PATH, "-9", "-f", files.in, files.out});
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int devNull = ::open("/dev/null", O_RDWR);
      ::dup2(devNull, 1);
      ::dup2(devNull, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // The temporary file appears before the input is read; once it is there, drux is
    // busy with the work a signal must cut short.
    int status = 0;
    bool exited = false;
    while (files.names().size() < 3 && !exited) {
      exited = ::waitpid(pid, &status, WNOHANG) == pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(exited) << "drux ended before it made its temporary file, status " << status;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, signal);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal << ", status " << status;
    EXPECT_EQ(test::readFile(files.out), files.older) << "signal " << signal;
    EXPECT_EQ(files.names(), OlderOutput::inputAndOutput()) << "signal " << signal;
  }
}

TEST(DruxSafeFiles, TooLittleMemoryEndsInOneClearLine) {
#ifdef DRUX_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator ends the process instead of throwing std::bad_alloc";
#endif
  // -9 builds trees of 8 bytes per position of the 24 MB segment: 256 MiB.
  const test::TempDir dir;
  const std::string in = dir.file("in.img");
  const std::string out = dir.file("out.img");
  Segments segs;
  segs.s[0] = Bytes(24 << 20, 0);
  test::writeFile(in, expandedImage(segs));
  const test::CommandOptions capped{.memoryLimitMiB = 200};
  for (const char* threads : {"1", "2"}) {
    const test::CommandResult run = test::runCommand({DRUX_PATH, "-9", "-T", threads, in, out}, capped);
    EXPECT_EQ(run.status, 6) << run.err;
    EXPECT_EQ(run.err, std::string("drux: not enough memory for level -9 with ") + threads +
                           (threads[0] == '1' ? " thread" : " threads") + "; try a lower level or fewer threads\n");
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"in.img"}));
  }
}

TEST(DruxSafeFiles, RefusesImagesBeyondThirtyTwoBitOffsetsBeforeReadingThem) {
  // Sparse files: gigabytes on paper, nothing on disk, and nothing read before the refusal.
  const test::TempDir dir;
  constexpr std::uint64_t kSegment = 0x60000000;  // 1.5 GiB
  for (const char* name : {"s0", "s1", "s2"}) makeSparseFile(dir.file(name), kSegment);
  // One stored range that all three segments share.
  Bytes header(kImageHeaderSize, 0);
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    storeLE32(&header[segmentFileOffsetAt(i)], kImageHeaderSize);
    storeLE32(&header[segmentSizeAt(i)], kSegment);
    storeLE32(&header[segmentStoredSizeAt(i)], kSegment);
  }
  makeSparseFile(dir.file("img"), kImageHeaderSize + kSegment, header);
  const std::string message =
      "drux: expanded image would be " + std::to_string(kImageHeaderSize + 3 * kSegment) +
      " bytes, beyond what 32-bit offsets describe\n";
  const std::string out = dir.file("out.img");
  for (const auto& args : {std::vector<std::string>{"--segments", dir.file("s0"), dir.file("s1"), dir.file("s2"), out},
                           std::vector<std::string>{dir.file("img"), out}}) {
    const test::CommandResult run = runDrux(args);
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.err, message);
    EXPECT_FALSE(fs::exists(out));
  }
}

// Packs the segments of `file` at `starts`, of `sizes`, in 200-byte frames into a
// temporary output in `dir` (gone again when this returns); why the packing stopped, or
// success.
cli::CommandStatus packInSmallFrames(const cli::InputFile& file, const test::TempDir& dir,
                                     const std::array<std::uint64_t, kSegmentCount>& starts,
                                     const std::array<std::uint64_t, kSegmentCount>& sizes, unsigned threads) {
  cli::ReplacingOutput output;
  if (cli::CommandStatus s = output.create(dir.file("out.img")); !s.ok()) return s;
  cli::SegmentFiles source({&file, &file, &file}, starts);
  cli::PackedImageFile sink(output);
  CompressOptions options = optionsForLevel(1);
  options.frameSize = 200;
  if (!packImage(ImageHeaderBytes{}, sizes, source, options, threads, sink).stopped) return {};
  return !source.failure().ok() ? source.failure() : sink.failure();
}

TEST(DruxSafeFiles, AnInputThatShrinksIsReportedNotFatal) {
  const test::TempDir dir;
  const std::string path = dir.file("in.img");
  test::writeFile(path, Bytes(1000, 'x'));
  cli::InputFile file;
  ASSERT_TRUE(file.open(path).ok());
  fs::resize_file(path, 500);
  Bytes bytes;
  const cli::CommandStatus status = file.read(0, 1000, bytes);
  EXPECT_EQ(status.status, cli::kUnreadableInput);
  EXPECT_EQ(status.message, path + " shrank while drux read it: it ends at byte 500, not 1000");

  // Packing from it stops at its first frame, once that frame is packed, and tells why;
  // the temporary output goes with it.
  const cli::CommandStatus packing = packInSmallFrames(file, dir, {0, 0, 300}, {300, 0, 700}, 1);
  EXPECT_EQ(packing.status, cli::kUnreadableInput);
  EXPECT_EQ(packing.message, path + " shrank while drux read it: it ends at byte 500, not 1000");
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"in.img"}));
}

// A frame is mapped, not copied: a file cut short while its frame is read must leave zeros
// where the pages went and a clear failure, not a process killed by SIGBUS.
TEST(DruxSafeFiles, AnInputCutShortUnderAMappedFrameIsReportedNotFatal) {
  const test::TempDir dir;
  const std::string path = dir.file("in.img");
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t size = (std::size_t{64} << 10) + 4 * page;  // large enough to be mapped
  test::writeFile(path, Bytes(size, 'x'));
  cli::InputFile file;
  ASSERT_TRUE(file.open(path).ok());
  cli::SegmentFiles source({&file, &file, &file}, {0, 0, 0});
  FrameBuffer buffer;
  ByteView content;
  const std::size_t offset = 100;  // not on a page boundary
  ASSERT_TRUE(source.read(0, offset, size - offset, buffer, content));
  const std::size_t end = page + 10;
  fs::resize_file(path, end);
  for (std::size_t i = 0; i < content.size(); ++i) {
    ASSERT_EQ(content[i], offset + i < end ? 'x' : 0) << "file offset " << offset + i;
  }
  EXPECT_FALSE(source.release());
  EXPECT_EQ(source.failure().message, path + " shrank while drux read it: it ends at byte " + std::to_string(end) +
                                          ", not " + std::to_string(size));
}

// The guard answers only for the ranges drux mapped: any other SIGBUS still ends the process.
TEST(DruxSafeFiles, OtherBusErrorsStayFatal) {
  const test::TempDir dir;
  const std::string path = dir.file("in.img");
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  test::writeFile(path, Bytes(2 * page, 'x'));
  EXPECT_DEATH(
      {
        cli::InputFile file;
        cli::MappedRange guarded;
        if (!file.open(path).ok() || !file.map(0, page, guarded)) std::exit(0);
        const int fd = ::open(path.c_str(), O_RDONLY);
        void* other = ::mmap(nullptr, 2 * page, PROT_READ, MAP_SHARED, fd, 0);
        if (fd < 0 || other == MAP_FAILED) std::exit(0);
        fs::resize_file(path, 0);
        std::exit(static_cast<const volatile std::uint8_t*>(other)[page]);
      },
      "");
}

// A change that keeps the size is caught too: mapped bytes could differ between the
// finder's reads and the checksum's, so the run fails instead of writing such a frame.
TEST(DruxSafeFiles, AnInputChangedInPlaceStopsThePacking) {
  const test::TempDir dir;
  const std::string path = dir.file("in.img");
  test::writeFile(path, Bytes(1000, 'x'));
  // An old modification time, so that the change below shows however coarse the clock.
  fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
  cli::InputFile file;
  ASSERT_TRUE(file.open(path).ok());
  // A new name or mode leaves the content as it was.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  fs::rename(path, path + ".renamed");
  fs::rename(path + ".renamed", path);
  EXPECT_TRUE(file.checkUnchanged().ok());
  {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "y", 1, 600), 1);
    ::close(fd);
  }
  const std::string message = path + " changed while drux read it";
  EXPECT_EQ(file.checkUnchanged().message, message);

  const cli::CommandStatus packing = packInSmallFrames(file, dir, {0, 0, 0}, {1000, 0, 0}, 2);
  EXPECT_EQ(packing.status, cli::kUnreadableInput);
  EXPECT_EQ(packing.message, message);
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"in.img"}));
}

}  // namespace
}  // namespace drux::pack
