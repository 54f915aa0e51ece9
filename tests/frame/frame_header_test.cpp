// Every frame header form: what getFrameHeader reads from it, and that a frame in that
// form decodes.
#include <gtest/gtest.h>

#include "pack/frame/frame_writer.h"
#include "segment_stream/segment_stream.h"
#include "test_support.h"

namespace drux {
namespace {

using pack::FrameHeaderFields;
using test::Bytes;

// fields goes into the writer; the members after it are what getFrameHeader must read back.
// headerSize is checked against both the writer's return value and the reader's.
struct HeaderCase {
  const char* label;
  FrameHeaderFields fields;
  std::uint64_t contentSize;
  std::uint64_t windowSize;
  std::uint32_t blockSizeMax;
  std::uint32_t dictID;
  std::uint32_t headerSize;
};

// Without a width the writer picks the size field itself, 1 byte for a size of 3. The 2-byte form
// stores size - 256, so it spans 256 to 0xFFFF + 256.
FrameHeaderFields singleSegment(std::uint64_t size, std::optional<unsigned> width = {}) {
  FrameHeaderFields f;
  f.singleSegment = true;
  f.contentSize = size;
  f.contentSizeBytes = width;
  return f;
}

// The window is 2^(10 + descriptor / 8) plus descriptor % 8 eighths of that. 0 gives 1024, 80
// gives 2^20, and 175 gives 2^31 + 7 * 2^28.
FrameHeaderFields windowed(std::uint8_t descriptor, std::optional<std::uint64_t> size = {},
                           std::optional<unsigned> width = {}) {
  FrameHeaderFields f;
  f.windowDescriptorByte = descriptor;
  f.contentSize = size;
  f.contentSizeBytes = width;
  return f;
}

// Works on a copy, so it can wrap any of the builders above. The field takes width bytes even for
// an ID of 0: the 6-byte header becomes 10 with a width of 4.
FrameHeaderFields withDictID(FrameHeaderFields f, std::uint32_t id, unsigned width) {
  f.dictID = id;
  f.dictIDBytes = width;
  return f;
}

// Both flags are bits of the descriptor byte and leave the header size at 6.
FrameHeaderFields withFlags(FrameHeaderFields f, bool checksum, bool unused) {
  f.checksum = checksum;
  f.unusedBit = unused;
  return f;
}

constexpr std::uint64_t kNone = kContentSizeUnknown;
constexpr std::uint32_t kMaxBlock = kBlockSizeLimit;

// The expected blockSizeMax is the smaller of the window and kMaxBlock: 70000 stays as it is,
// 200000 is capped. Header sizes add 4 bytes of magic, 1 descriptor byte, 1 window byte unless
// single-segment, the ID and the size field. The largest is 4 + 1 + 1 + 4 + 8 = 18.
const HeaderCase kHeaderCases[] = {
    {"single, 1-byte size", singleSegment(3), 3, 3, 3, 0, 6},
    {"single, 1-byte size 0", singleSegment(0), 0, 0, 0, 0, 6},
    {"single, 2-byte size 0 means 256", singleSegment(256, 2), 256, 256, 256, 0, 7},
    {"single, 2-byte size at its top", singleSegment(0xFFFF + 256, 2), 0xFFFF + 256, 0xFFFF + 256, 0xFFFF + 256, 0, 7},
    {"single, 4-byte size above the block limit", singleSegment(200000, 4), 200000, 200000, kMaxBlock, 0, 9},
    {"single, 4-byte size", singleSegment(70000, 4), 70000, 70000, 70000, 0, 9},
    {"single, 8-byte size", singleSegment(std::uint64_t{1} << 40, 8), std::uint64_t{1} << 40,
     std::uint64_t{1} << 40, kMaxBlock, 0, 13},
    {"window 1 KiB, no size", windowed(0), kNone, 1024, 1024, 0, 6},
    {"window log 20, mantissa 3", windowed(pack::windowDescriptor(20, 3)), kNone, (1u << 20) + 3 * (1u << 17),
     kMaxBlock, 0, 6},
    {"window 175 is the largest", windowed(175), kNone, (std::uint64_t{1} << 31) + 7 * (std::uint64_t{1} << 28),
     kMaxBlock, 0, 6},
    {"window with 2-byte size", windowed(0, 300, 2), 300, 1024, 1024, 0, 8},
    {"window with 8-byte size", windowed(80, 5, 8), 5, std::uint64_t{1} << 20, kMaxBlock, 0, 14},
    {"1-byte dictionary ID", withDictID(singleSegment(3), 0x7F, 1), 3, 3, 3, 0x7F, 7},
    {"2-byte dictionary ID", withDictID(singleSegment(3), 0x1234, 2), 3, 3, 3, 0x1234, 8},
    {"4-byte dictionary ID, largest header", withDictID(windowed(0, 5, 8), 0xDEADBEEF, 4), 5, 1024, 1024,
     0xDEADBEEF, 18},
    {"4-byte dictionary ID of 0", withDictID(singleSegment(3), 0, 4), 3, 3, 3, 0, 10},
    {"checksum and unused bit", withFlags(singleSegment(3), true, true), 3, 3, 3, 0, 6},
};

// Makes a failing case print its label instead of the bytes of the struct.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.label; }

class FrameHeaderForms : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(FrameHeaderForms, ReadsEveryFieldAndDecodes) {
  const HeaderCase& c = GetParam();
  Bytes bytes;
  // Stops here on a mismatch, since the reads below would then be checked against the wrong bytes.
  ASSERT_EQ(pack::writeFrameHeader(bytes, c.fields), c.headerSize);

  FrameHeader header{};
  // The buffer ends with the header, so the reader must succeed without any block after it.
  const DecodeResult result = getFrameHeader(&header, bytes.data(), bytes.size());
  ASSERT_FALSE(isError(result)) << resultName(result);
  EXPECT_EQ(result, c.headerSize);
  EXPECT_EQ(header.headerSize, c.headerSize);
  EXPECT_EQ(header.frameContentSize, c.contentSize);
  EXPECT_EQ(header.windowSize, c.windowSize);
  EXPECT_EQ(header.blockSizeMax, c.blockSizeMax);
  EXPECT_EQ(header.dictID, c.dictID);
  EXPECT_EQ(header.checksumFlag, c.fields.checksum);

  // One byte short of the header is refused before anything in it is trusted.
  EXPECT_EQ(errorCodeOf(getFrameHeader(&header, bytes.data(), bytes.size() - 1)),
            static_cast<unsigned>(ErrorCode::srcSizeWrong));

  // A whole frame in this form decodes, where it is small and names no dictionary.
  if (c.dictID != 0 || (c.contentSize != kNone && c.contentSize > 70000)) return;
  // A frame that states no size gets 1000 bytes, which fits even the smallest window here, 1024.
  const std::size_t size = c.contentSize == kNone ? 1000 : static_cast<std::size_t>(c.contentSize);
  Bytes content(size);
  // Since 31 is odd, 256 consecutive bytes are all different (7, 38, 69, ...), so content copied
  // from a shifted position would not match.
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>(i * 31 + 7);
  Bytes stream;
  pack::FrameBuilder frame(stream, c.fields);
  frame.addRawBlock(content);
  frame.finish();
  EXPECT_TRUE(test::decodesTo(stream, content));
}

INSTANTIATE_TEST_SUITE_P(AllForms, FrameHeaderForms, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& testInfo) {
                           // Same rule as for any GoogleTest parameter name: "single, 1-byte size"
                           // becomes "single__1_byte_size", and the results must stay distinct.
                           std::string name = testInfo.param.label;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(FrameHeader, TooShortForAnyHeader) {
  // Just the four magic bytes, and they are the right ones, so the length alone has to cause the
  // error.
  const std::uint8_t bytes[] = {0x44, 0x52, 0x55, 0x58};
  FrameHeader header{};
  EXPECT_EQ(errorCodeOf(getFrameHeader(&header, bytes, sizeof bytes)),
            static_cast<unsigned>(ErrorCode::srcSizeWrong));
}

}  // namespace
}  // namespace drux
