// Exact byte sequences whose decoding is fixed, and the writers reproducing them.
#include <gtest/gtest.h>

#include "pack/frame/frame_writer.h"
#include "test_support.h"

namespace drux {
namespace {

using test::Bytes;
using test::decodeStream;

const Bytes kOneFrameAbc = {0x44, 0x52, 0x55, 0x58, 0x20, 0x03, 0x19, 0x00, 0x00, 0x61, 0x62, 0x63};
const Bytes kEmptySkippable = {0x50, 0x2A, 0x4D, 0x18, 0x00, 0x00, 0x00, 0x00};

TEST(FrameBytes, WritersReproduceTheFixedFrames) {
  Bytes frame;
  pack::FrameHeaderFields fields;
  fields.contentSize = 3;
  fields.singleSegment = true;
  pack::writeFrameHeader(frame, fields);
  pack::writeRawBlock(frame, test::bytesOf("abc"), true);
  EXPECT_EQ(frame, kOneFrameAbc);

  Bytes skippable;
  pack::writeSkippableFrame(skippable, 0, {});
  EXPECT_EQ(skippable, kEmptySkippable);
}

// A compressed block whose body is written in place gives the same frame as one handed
// over whole, and a block taken back out leaves no trace, in the stream or the checksum.
TEST(FrameBytes, BlocksWrittenInPlaceMatchBlocksHandedOver) {
  const Bytes content = test::bytesOf("abcabc");
  const Bytes body = {0x00, 0x05, 0x01, 0x02, 0x03};  // any bytes: the writer does not read them
  pack::FrameHeaderFields fields;
  fields.checksum = true;

  Bytes expected;
  {
    pack::FrameBuilder frame(expected, fields);
    frame.addRawBlock(content);
    frame.addCompressedBlock(body, content);
    frame.finish();
  }
  Bytes inPlace;
  {
    pack::FrameBuilder frame(inPlace, fields);
    Bytes& dropped = frame.beginCompressedBlock();
    dropped.insert(dropped.end(), {0xAA, 0xBB});
    EXPECT_EQ(frame.openBodySize(), 2u);
    frame.dropCompressedBlock();
    frame.addRawBlock(content);
    Bytes& stream = frame.beginCompressedBlock();
    stream.insert(stream.end(), body.begin(), body.end());
    EXPECT_EQ(frame.openBodySize(), body.size());
    frame.endCompressedBlock(content);
    frame.finish();
  }
  EXPECT_EQ(inPlace, expected);
}

TEST(FrameBytes, TwelveByteFrameDecodesToAbc) {
  const auto outcome = decodeStream(kOneFrameAbc, 3);
  ASSERT_TRUE(outcome.ok()) << outcome.name();
  EXPECT_EQ(outcome.output, test::bytesOf("abc"));
}

TEST(FrameBytes, EmptyAndSkippableOnlyStreamsDecodeToNothing) {
  EXPECT_EQ(decodeStream({}, 0).result, 0u);
  EXPECT_EQ(decodeStream(kEmptySkippable, 0).result, 0u);
  EXPECT_EQ(decodeStream(kEmptySkippable, 0, /*nullDestination=*/true).result, 0u);
}

TEST(FrameBytes, OneToFourBytesAreATruncatedStream) {
  for (std::size_t n = 1; n <= 4; ++n) {
    const Bytes stream(kOneFrameAbc.begin(), kOneFrameAbc.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(decodeStream(stream, 16).name(), "Src size is incorrect") << n << " bytes";
  }
}

TEST(FrameBytes, UnknownMagicIsUnknownAloneAndTruncationAfterAFrame) {
  Bytes wrongMagic = kOneFrameAbc;
  wrongMagic[3] = 0x59;  // "DRUY"
  EXPECT_EQ(decodeStream(wrongMagic, 16).name(), "Unknown frame descriptor");

  Bytes afterFrame = kOneFrameAbc;
  afterFrame.insert(afterFrame.end(), wrongMagic.begin(), wrongMagic.end());
  EXPECT_EQ(decodeStream(afterFrame, 16).name(), "Src size is incorrect");

  // A skippable frame first does not count as a decoded frame.
  Bytes afterSkippable = kEmptySkippable;
  afterSkippable.insert(afterSkippable.end(), wrongMagic.begin(), wrongMagic.end());
  EXPECT_EQ(decodeStream(afterSkippable, 16).name(), "Unknown frame descriptor");
}

TEST(FrameBytes, ErrorTexts) {
  EXPECT_STREQ(ERR_getErrorString(0), "No error detected");
  EXPECT_STREQ(ERR_getErrorString(72), "Src size is incorrect");
  for (unsigned unlisted : {2u, 75u, 108u, 119u, 200u}) {
    EXPECT_STREQ(ERR_getErrorString(unlisted), "Unspecified error code") << unlisted;
  }
  EXPECT_EQ(makeError(ErrorCode::srcSizeWrong), DecodeResult{0} - 72);
  EXPECT_STREQ(resultName(12345), "No error detected");
}

}  // namespace
}  // namespace drux
