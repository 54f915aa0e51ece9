/*
 * Builds test input in memory and runs the drux binary. A test writes the bytes from expandedImage
 * to disk itself, then hands the path to runDrux, which puts DRUX_PATH ahead of the arguments.
 */
#include "common/little_endian.h"
#include "drux_test_images.h"

#include <algorithm>

#include "sample_data.h"

namespace drux::pack {

Segments sampleSegments() {
  Segments out;
  out.s[0] = testing::systemFile(90000, 4096);
  out.s[1] = testing::textLike(31, 60000);
  out.s[2] = testing::longRepeats(32, 50000);
  const test::Bytes random = testing::randomBytes(33, 8000);
  out.s[2].insert(out.s[2].end(), random.begin(), random.end());
  return out;
}

test::Bytes expandedImage(const Segments& segs, std::uint8_t flags) {
  test::Bytes image(kImageHeaderSize);
  const auto header = patternedHeader();
  std::copy(header.begin(), header.end(), image.begin());
  image[kFlagsOffset] = flags;
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    const auto size = static_cast<std::uint32_t>(segs.s[i].size());
    // The image's size is this segment's offset only until its bytes are appended, so the entry is
    // written first. Sizes 10, 0 and 5 give offsets kImageHeaderSize, then 10 past it twice.
    storeLE32(&image[segmentFileOffsetAt(i)], static_cast<std::uint32_t>(image.size()));
    storeLE32(&image[segmentSizeAt(i)], size);
    storeLE32(&image[segmentStoredSizeAt(i)], size);
    image.insert(image.end(), segs.s[i].begin(), segs.s[i].end());
  }
  return image;
}

test::CommandResult runDrux(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {DRUX_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::runCommand(argv);
}

}  // namespace drux::pack
