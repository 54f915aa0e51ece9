// drux holds a few frames at a time, not the image: an image larger than the memory the
// run may use packs, and expands back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

#include "common/little_endian.h"
#include "drux_test_images.h"
#include "sample_data.h"

namespace drux::pack {
namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// An expanded image, as undrux would write it, of mostly holes: every 4 MiB a stretch of
// text, so that every frame has matches to find as well as runs.
void writeLargeImage(const std::string& path, const std::array<std::uint32_t, kSegmentCount>& sizes) {
  test::Bytes header(kImageHeaderSize);
  const auto pattern = patternedHeader();
  std::copy(pattern.begin(), pattern.end(), header.begin());
  header[kFlagsOffset] = 0;
  std::uint64_t end = kImageHeaderSize;
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    storeLE32(&header[segmentFileOffsetAt(i)], static_cast<std::uint32_t>(end));
    storeLE32(&header[segmentSizeAt(i)], sizes[i]);
    storeLE32(&header[segmentStoredSizeAt(i)], sizes[i]);
    end += sizes[i];
  }
  test::writeFile(path, header);
  std::filesystem::resize_file(path, end);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  std::uint32_t seed = 1;
  for (std::uint64_t at = kImageHeaderSize + 1000; at < end; at += 4 * kMiB) {
    const test::Bytes text = testing::textLike(seed++, static_cast<std::size_t>(std::min<std::uint64_t>(64 << 10, end - at)));
    file.seekp(static_cast<std::streamoff>(at));
    file.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size()));
  }
  ASSERT_TRUE(file.flush().good());
}

bool sameContents(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary);
  std::ifstream fb(b, std::ios::binary);
  std::vector<char> ba(kMiB);
  std::vector<char> bb(kMiB);
  while (fa && fb) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount() || !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
  }
  return fa.eof() && fb.eof();
}

TEST(DruxBoundedMemory, PacksAnImageLargerThanItsMemoryLimit) {
  // 384 MiB of image against 192 MiB of address space; -1 cuts 16 MiB frames, and two
  // threads keep at most four of them in flight.
  const test::TempDir dir;
  const std::string in = dir.file("in.img");
  const std::string packed = dir.file("packed.img");
  const std::string expanded = dir.file("expanded.img");
  writeLargeImage(in, {static_cast<std::uint32_t>(200 * kMiB + 12345), 7, static_cast<std::uint32_t>(184 * kMiB - 999)});
  const test::CommandOptions capped{.memoryLimitMiB = 192};
  const test::CommandResult run = test::runCommand({DRUX_PATH, "-1", "-T", "2", in, packed}, capped);
  ASSERT_EQ(run.status, 0) << run.err;
  const test::CommandResult back = test::runCommand({UNDRUX_PATH, packed, expanded});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(sameContents(in, expanded));
}

}  // namespace
}  // namespace drux::pack
