// Whole images through the C interface: drux_pack_image writes what the drux command
// writes, drux_expand_image what undrux writes, for sound images and damaged ones alike.
#include <gtest/gtest.h>

#include <string>

#include "api_test_support.h"
#include "test_support.h"
#include "undrux/image_header.h"

namespace drux::api_test {
namespace {

struct ToolRun {
  test::CommandResult run;
  Bytes output;
};

// Runs a tool on `input` written to a file, with arguments before the two paths.
ToolRun runTool(const char* path, std::vector<std::string> options, const Bytes& input) {
  test::TempDir dir;
  const std::string in = dir.file("in.img");
  const std::string out = dir.file("out.img");
  test::writeFile(in, input);
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(in);
  argv.push_back(out);
  ToolRun r{test::runCommand(argv), {}};
  r.output = test::readFile(out).value_or(Bytes{});
  return r;
}

struct Expanded {
  std::size_t result;
  unsigned failedSegment;
  Bytes bytes;
};

Expanded expanded(const Bytes& packed) {
  const unsigned long long size = drux_expanded_image_size(packed.data(), packed.size());
  Expanded e{size, DRUX_NO_SEGMENT, {}};
  if (drux_is_error(size)) return e;
  e.bytes.resize(size);
  e.result = drux_expand_image(e.bytes.data(), e.bytes.size(), packed.data(), packed.size(), &e.failedSegment);
  if (!drux_is_error(e.result)) e.bytes.resize(e.result);
  return e;
}

TEST(ImageApi, PacksAsDruxAndExpandsAsUndrux) {
  const Bytes image = expandedImage(sampleSegments());
  for (const int level : {1, 3, 9}) {
    SCOPED_TRACE(level);
    const Written packed = packedImage(image, level, 2);
    ASSERT_FALSE(drux_is_error(packed.result)) << drux_error_name(packed.result);
    const ToolRun drux = runTool(DRUX_PATH, {std::to_string(-level)}  /* -1, -3, -9 */, image);
    ASSERT_EQ(drux.run.status, 0) << drux.run.err;
    EXPECT_EQ(packed.bytes, drux.output);

    const Expanded e = expanded(packed.bytes);
    ASSERT_FALSE(drux_is_error(e.result)) << drux_error_name(e.result);
    EXPECT_EQ(e.failedSegment, DRUX_NO_SEGMENT);
    const ToolRun undrux = runTool(UNDRUX_PATH, {}, packed.bytes);
    ASSERT_EQ(undrux.run.status, 0) << undrux.run.err;
    EXPECT_EQ(e.bytes, undrux.output);
    EXPECT_EQ(undrux.run.out, std::string("ok ") + std::to_string(e.result) + " bytes\n");
  }
}

// Damaged images fail in the segment undrux names, with the text it prints.
TEST(ImageApi, SegmentFailuresMatchUndrux) {
  const Bytes packed = packedImage(expandedImage(sampleSegments()), 3).bytes;
  ASSERT_FALSE(packed.empty());
  const auto entry = [&](unsigned i) { return readSegmentEntry(packed.data(), i); };
  struct Damage {
    const char* name;
    Bytes image;
  };
  std::vector<Damage> damages;
  {
    Bytes past = packed;  // segment 2's stored range runs one byte past the end
    SegmentEntry e = entry(2);
    e.storedSize += 1;
    writeSegmentEntry(past.data(), 2, e);
    damages.push_back({"stored range past the end", past});
  }
  {
    Bytes cut = packed;  // segment 0 loses its last 5 stored bytes
    SegmentEntry e = entry(0);
    e.storedSize -= 5;
    writeSegmentEntry(cut.data(), 0, e);
    damages.push_back({"truncated stream", cut});
  }
  {
    Bytes garbage = packed;  // segment 1's frame magic overwritten
    garbage[entry(1).fileOffset] ^= 0xFF;
    damages.push_back({"no frame", garbage});
  }
  {
    Bytes longer = packed;  // segment 1 announces fewer bytes than it decodes to
    SegmentEntry e = entry(1);
    e.size -= 1;
    writeSegmentEntry(longer.data(), 1, e);
    damages.push_back({"decodes to more than announced", longer});
  }
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    const Expanded e = expanded(d.image);
    ASSERT_TRUE(drux_is_error(e.result));
    const ToolRun undrux = runTool(UNDRUX_PATH, {}, d.image);
    ASSERT_EQ(undrux.run.status, 6) << undrux.run.err;
    std::string line = "segment " + std::to_string(e.failedSegment) + " failed: ";
    line += drux_error_name(e.result);
    EXPECT_EQ(undrux.run.err, line + "\n");
  }
}

// A segment that decodes to fewer bytes than announced fails too (undrux fails it with
// status 6 as well, though its decoder reported no error of its own).
TEST(ImageApi, SegmentShorterThanAnnouncedFails) {
  Bytes packed = packedImage(expandedImage(sampleSegments()), 3).bytes;
  SegmentEntry e = readSegmentEntry(packed.data(), 2);
  e.size += 1;
  writeSegmentEntry(packed.data(), 2, e);
  const Expanded x = expanded(packed);
  EXPECT_EQ(drux_error_code(x.result), DRUX_ERROR_SEGMENT_SIZE_WRONG);
  EXPECT_EQ(x.failedSegment, 2u);
  EXPECT_EQ(runTool(UNDRUX_PATH, {}, packed).run.status, 6);
}

// An image of empty segments is its header alone, rewritten.
TEST(ImageApi, EmptySegments) {
  const Bytes image = expandedImage({{}, {}, {}});
  const Written packed = packedImage(image, DRUX_DEFAULT_LEVEL);
  ASSERT_EQ(packed.result, kImageHeaderSize) << drux_error_name(packed.result);
  const Expanded e = expanded(packed.bytes);
  ASSERT_EQ(e.result, kImageHeaderSize) << drux_error_name(e.result);
  EXPECT_EQ(e.bytes, runTool(UNDRUX_PATH, {}, packed.bytes).output);
}

}  // namespace
}  // namespace drux::api_test
