// Every truncation and every single-bit flip of a small image holding every form the
// decoder knows: each either expands to exactly the original segments (only when the
// change lies in bytes nothing checks) or fails with one message from the error table,
// never crashes. The sweep runs in-process through decompressSegment; a sample runs
// through the built tool, which must do what the in-process prediction says.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>
#include <set>
#include <string>

#include "common/little_endian.h"
#include "child_process.h"
#include "damaged_image.h"
#include "pack/frame/image_writer.h"
#include "segment_stream/decode_result.h"
#include "test_support.h"
#include "undrux/expansion_run.h"
#include "undrux/image_header.h"

namespace drux::robustness {
namespace {

constexpr const char* kInPath = "packed.img";

// The texts a failed segment may name: every listed code's text, never the fallback.
const std::set<std::string>& errorTexts() {
  static const std::set<std::string> texts = [] {
    std::set<std::string> t;
    for (unsigned code = 0; code <= kMaxErrorCode; ++code) t.insert(ERR_getErrorString(code));
    t.erase("Unspecified error code");
    return t;
  }();
  return texts;
}

// A failure's line: "segment I failed: TEXT\n" with a text from the table.
::testing::AssertionResult isSegmentFailure(const PredictedRun& run) {
  const std::string& e = run.err;
  if (run.status != kExitSegmentFailed) return ::testing::AssertionFailure() << "status " << run.status << " " << e;
  if (!run.out.empty()) return ::testing::AssertionFailure() << "success line after a failure: " << run.out;
  const std::string prefix = "segment ";
  const std::string middle = " failed: ";
  if (e.size() < 20 || e.compare(0, prefix.size(), prefix) != 0 || e[8] < '0' || e[8] > '2' ||
      e.compare(9, middle.size(), middle) != 0 || e.back() != '\n' ||
      errorTexts().count(e.substr(18, e.size() - 19)) == 0) {
    return ::testing::AssertionFailure() << "not a segment failure line: " << e;
  }
  return ::testing::AssertionSuccess();
}

Bytes originalSegments() {
  Bytes all;
  for (const Bytes& s : smallImage().segments) all.insert(all.end(), s.begin(), s.end());
  return all;
}

TEST(DamagedImage, FixtureUsesEveryFormAndExpands) {
  const SmallImage& small = smallImage();
  const pack::CompressStats& s = small.stats;
  EXPECT_LE(small.image.size(), 8192u);
  EXPECT_GT(s.rawBlocks, 0u);
  EXPECT_GT(s.rleBlocks, 0u);
  EXPECT_GT(s.compressedBlocks, 0u);
  for (unsigned kind = 0; kind < 5; ++kind) EXPECT_GT(s.literalsKinds[kind], 0u) << "literals kind " << kind;
  for (unsigned field = 0; field < 3; ++field) {
    for (unsigned mode = 0; mode < 4; ++mode) EXPECT_GT(s.tableModes[field][mode], 0u) << field << " " << mode;
  }
  EXPECT_GT(s.repeatCodes[0][0] + s.repeatCodes[0][1] + s.repeatCodes[1][0] + s.repeatCodes[1][1], 0u);

  const PredictedRun run = predictRun(small.image, kInPath);
  ASSERT_EQ(run.status, kExitOk) << run.err;
  EXPECT_EQ(run.segments, originalSegments());
}

TEST(DamagedImage, EveryTruncationFails) {
  const Bytes& image = smallImage().image;
  for (std::size_t length = 0; length < image.size(); ++length) {
    const PredictedRun run = predictRun(Bytes(image.begin(), image.begin() + length), kInPath);
    if (length < kImageHeaderSize) {
      ASSERT_EQ(run.status, kExitNotAnImage) << length;
    } else {
      // The header still points past the end: the segment stored there fails unread.
      ASSERT_TRUE(isSegmentFailure(run)) << length;
      ASSERT_NE(run.err.find("Src size is incorrect"), std::string::npos) << length << ": " << run.err;
    }
  }
}

TEST(DamagedImage, EveryTruncatedSegmentStreamFails) {
  // The header is made to agree with the shortened stream, so that the decoder meets
  // the cut itself: every cut loses a block, a checksum or a whole frame.
  const Bytes& image = smallImage().image;
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    const std::uint32_t storedSize = loadLE32(image.data() + pack::segmentStoredSizeAt(i));
    for (std::uint32_t length = 0; length < storedSize; ++length) {
      Bytes cut = image;
      storeLE32(cut.data() + pack::segmentStoredSizeAt(i), length);
      const PredictedRun run = predictRun(cut, kInPath);
      const auto& expanding = smallImage().cutsThatExpand;
      if (std::find(expanding.begin(), expanding.end(), std::pair{i, length}) != expanding.end()) {
        EXPECT_EQ(run.status, kExitOk) << run.err;
        EXPECT_EQ(run.segments, originalSegments());
        continue;
      }
      ASSERT_TRUE(isSegmentFailure(run)) << "segment " << i << " cut to " << length;
      ASSERT_EQ(run.err[8], static_cast<char>('0' + i)) << run.err;
    }
  }
}

TEST(DamagedImage, EveryBitFlipFailsOrExpandsUnchanged) {
  const SmallImage& small = smallImage();
  const Bytes& image = small.image;
  const Bytes original = originalSegments();
  std::string unexpected;
  for (std::size_t at = 0; at < image.size(); ++at) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      const std::uint8_t mask = static_cast<std::uint8_t>(1u << bit);
      Bytes flipped = image;
      flipped[at] ^= mask;
      const PredictedRun run = predictRun(flipped, kInPath);
      if (run.status == kExitOk) {
        ASSERT_EQ(run.segments, original) << "byte " << at << " bit " << bit << " expanded to other bytes";
        if (((small.ignoredBits[at] | small.slackBits[at]) & mask) == 0) {
          unexpected.append(" ").append(std::to_string(at)).append(".").append(std::to_string(bit));
        }
      } else {
        ASSERT_TRUE(isSegmentFailure(run)) << "byte " << at << " bit " << bit;
        EXPECT_EQ(small.ignoredBits[at] & mask, 0) << "byte " << at << " bit " << bit << ": " << run.err;
      }
    }
    if (small.ignoredBits[at] != 0) {
      Bytes changed = image;
      changed[at] ^= small.ignoredBits[at];
      EXPECT_EQ(predictRun(changed, kInPath).status, kExitOk) << "byte " << at;
    }
  }
  EXPECT_EQ(unexpected, "") << "flips (byte.bit) that expanded although the bit is checked";
}

TEST(DamagedImage, SampledDamageThroughTheToolAsPredicted) {
  // Flips spread over the whole image, and a few cuts: the tool's status, its line and
  // its output agree with the in-process prediction.
  const Bytes& image = smallImage().image;
  std::vector<Bytes> damaged;
  const std::size_t bits = image.size() * 8;
  for (std::size_t k = 0; k < 48; ++k) {
    const std::size_t bit = (k * bits) / 48 + (k * 5) % 8;
    Bytes flipped = image;
    flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    damaged.push_back(flipped);
  }
  for (std::size_t length : {std::size_t{0}, std::size_t{255}, std::size_t{256}, image.size() / 2, image.size() - 1}) {
    damaged.emplace_back(image.begin(), image.begin() + length);
  }

  test::TempDir dir;
  const std::string in = dir.file("packed.img");
  const std::string out = dir.file("expanded.img");
  for (std::size_t k = 0; k < damaged.size(); ++k) {
    std::filesystem::remove(out);
    test::writeFile(in, damaged[k]);
    const PredictedRun predicted = predictRun(damaged[k], in);
    const ChildResult run = runChild({UNDRUX_PATH, in, out});
    EXPECT_EQ(run.status, predicted.status) << "case " << k;
    EXPECT_EQ(run.out, predicted.out) << "case " << k;
    EXPECT_EQ(run.err, predicted.err) << "case " << k;
    if (predicted.status == kExitOk) {
      const std::optional<Bytes> expanded = test::readFile(out);
      ASSERT_TRUE(expanded.has_value());
      EXPECT_EQ(Bytes(expanded->begin() + kImageHeaderSize, expanded->end()), predicted.segments) << "case " << k;
    }
  }
}

}  // namespace
}  // namespace drux::robustness
