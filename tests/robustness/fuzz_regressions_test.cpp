// Inputs the fuzzers once failed on, kept in fuzz/regressions/ as <target>-<what>, run
// through the same entry points (compiled into this test under their own names). An entry
// point aborts when a property breaks; the sanitizer build catches bad accesses.
// Beside them, each finding as a plain test of the fault it showed.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "pack/frame/frame_writer.h"
#include "test_support.h"

extern "C" {
int fuzzOneInput_segment(const std::uint8_t* data, std::size_t size);
int fuzzOneInput_fse_ncount(const std::uint8_t* data, std::size_t size);
int fuzzOneInput_huffman(const std::uint8_t* data, std::size_t size);
int fuzzOneInput_block(const std::uint8_t* data, std::size_t size);
int fuzzOneInput_expand(const std::uint8_t* data, std::size_t size);
int fuzzOneInput_roundtrip(const std::uint8_t* data, std::size_t size);
}

namespace drux::robustness {
namespace {

using EntryPoint = int (*)(const std::uint8_t*, std::size_t);

TEST(FuzzRegressions, EveryKeptInputRunsCleanly) {
  const std::map<std::string, EntryPoint> targets = {
      {"segment", &fuzzOneInput_segment}, {"fse_ncount", &fuzzOneInput_fse_ncount},
      {"huffman", &fuzzOneInput_huffman}, {"block", &fuzzOneInput_block},
      {"expand", &fuzzOneInput_expand},   {"roundtrip", &fuzzOneInput_roundtrip},
  };
  std::size_t ran = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FUZZ_REGRESSIONS_DIR)) {
    const std::string name = entry.path().filename().string();
    const auto target = targets.find(name.substr(0, name.find('-')));
    ASSERT_NE(target, targets.end()) << name << " names no fuzz target";
    const auto bytes = test::readFile(entry.path().string());
    ASSERT_TRUE(bytes.has_value()) << name;
    SCOPED_TRACE(name);
    EXPECT_EQ(target->second(bytes->data(), bytes->size()), 0);
    ++ran;
  }
  EXPECT_GT(ran, 0u);
}

TEST(FuzzRegressions, EmptyCompressedBlockWithoutDestination) {
  // A compressed block with no literals and no sequences writes nothing, so it decodes
  // without a destination whatever capacity is announced.
  test::Bytes stream;
  pack::FrameHeaderFields fields;
  fields.checksum = true;
  pack::FrameBuilder frame(stream, fields);
  frame.addCompressedBlock(test::Bytes{0x00, 0x00}, {});
  frame.finish();
  for (std::size_t capacity : {std::size_t{0}, std::size_t{1}, std::size_t{3000}, std::size_t{1} << 20}) {
    const test::DecodeOutcome outcome = test::decodeStream(stream, capacity, /*nullDestination=*/true);
    EXPECT_EQ(outcome.result, 0u) << capacity << ": " << outcome.name();
  }
}

}  // namespace
}  // namespace drux::robustness
