// Every check of the frame layer, each with the exact text it reports. Several cases
// break two rules at once: the check that comes first decides the error.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "pack/frame/frame_writer.h"
#include "segment_stream/segment_stream.h"
#include "test_support.h"

namespace drux {
namespace {

using pack::FrameBuilder;
using pack::FrameHeaderFields;
using test::Bytes;

const Bytes kAbc = {0x61, 0x62, 0x63};

// Sets the single-segment form, so the header carries no window byte and the stated size also
// serves as the window. sized(3) gives a 6-byte header, and with it the "abc" frame is 12 bytes: 6
// of header, 3 of block header, 3 of content. Rows pass another size to make the end-of-frame size
// check fail.
FrameHeaderFields sized(std::uint64_t size) {
  FrameHeaderFields f;
  f.singleSegment = true;
  f.contentSize = size;
  return f;
}

// Gives a window of 2^20 bytes and states no content size, so the size check at the end of the
// frame has nothing to compare with. Rows about blocks or checksums start from this form when a
// size mismatch must not decide the result.
FrameHeaderFields unsized() {
  FrameHeaderFields f;
  f.windowDescriptorByte = pack::windowDescriptor(20, 0);
  return f;
}

// A frame of one last raw block holding "abc", from the given header fields.
Bytes abcFrame(FrameHeaderFields f) {
  Bytes out;
  // The builder appends to out. finish() marks the last block and, when f.checksum is set, appends
  // the 4-byte checksum, which is why rows can cut or alter the checksum at the tail of the
  // result.
  FrameBuilder frame(out, f);
  frame.addRawBlock(kAbc);
  frame.finish();
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Needs drop <= b.size(): the subtraction is unsigned, so a larger drop would wrap to a huge
// length.
Bytes truncated(const Bytes& b, std::size_t drop) {
  return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b.size() - drop));
}

// One broken stream and the error it must give. The bytes are built when a test calls stream(),
// not when the table is initialised. capacity is the destination size offered to the decoder, so a
// row about anything else needs enough room for its output. nullDestination comes last with a
// default, and rows that decode into a real buffer leave it out.
struct ErrorCase {
  const char* label;
  std::function<Bytes()> stream;
  std::size_t capacity;
  const char* expected;
  bool nullDestination = false;
};

constexpr const char* kSrcSize = "Src size is incorrect";
constexpr const char* kCorruption = "Data corruption detected";
constexpr const char* kChecksum = "Restored data doesn't match checksum";
constexpr const char* kDstTooSmall = "Destination buffer is too small";
constexpr const char* kParameter = "Unsupported frame parameter";

// Rows named "beats" or "before" pin the order of checks, so swapping two checks in the decoder
// changes their text. The numbers sit right at a limit: cutting 4 bytes from the 12-byte "abc"
// frame leaves 8, one under the 9 a frame start needs. A skippable size of 0xFFFFFFF7 plus its 8
// header bytes makes 0xFFFFFFFF, which still fits in 32 bits, while 0xFFFFFFF8 would reach 2^32
// and is refused as a parameter.
const ErrorCase kErrorCases[] = {
    // Stream level.
    {"skippable header cut short", [] { Bytes b; pack::writeSkippableFrame(b, 0, {}); return truncated(b, 2); }, 0,
     kSrcSize},
    {"skippable frame size at the limit",
     [] { Bytes b; pack::writeSkippableHeader(b, 5, 0xFFFFFFF8); return b; }, 0, kParameter},
    {"skippable frame size just below the limit runs past the end",
     [] { Bytes b; pack::writeSkippableHeader(b, 5, 0xFFFFFFF7); return b; }, 0, kSrcSize},
    {"skippable frame one byte past the end",
     [] { Bytes b; pack::writeSkippableHeader(b, 15, 4); b.insert(b.end(), 3, 0xEE); return b; }, 0, kSrcSize},
    {"frame then 1 trailing byte", [] { return concat({abcFrame(sized(3)), {0x00}}); }, 3, kSrcSize},
    {"frame then 4 trailing bytes", [] { return concat({abcFrame(sized(3)), {1, 2, 3, 4}}); }, 3, kSrcSize},
    {"frame then 8 bytes of a cut frame", [] { return concat({abcFrame(sized(3)), truncated(abcFrame(sized(3)), 4)}); },
     6, kSrcSize},
    {"frame then a cut skippable frame",
     [] { Bytes s; pack::writeSkippableFrame(s, 1, kAbc); return concat({abcFrame(sized(3)), truncated(s, 1)}); }, 3,
     kSrcSize},

    // Frame start: sizes are checked before the magic.
    {"frame under 9 bytes", [] { return truncated(abcFrame(sized(3)), 4); }, 3, kSrcSize},
    {"wrong magic but too short for the header it declares",
     [] {
       // The header takes 4 bytes of magic, 1 descriptor byte, 1 window byte and 8 of content
       // size, 14 in all; the 3 bytes of a block header bring the need to 17.
       FrameHeaderFields f = unsized();
       f.magic = 0x12345678;
       f.contentSize = 5;
       f.contentSizeBytes = 8;
       Bytes b;
       pack::writeFrameHeader(b, f);  // 14 bytes, needs 17 to go on
       // Makes the stream 15 bytes long, past the 9-byte minimum but short of 17. So the size
       // error can only come from the length the descriptor asks for, and it must be reported
       // although the magic is wrong too.
       b.push_back(0);
       return b;
     },
     8, kSrcSize},
    {"wrong magic", [] { FrameHeaderFields f = sized(3); f.magic = 0x59555244; return abcFrame(f); }, 3,
     "Unknown frame descriptor"},

    // Header fields, in the order they are checked.
    {"reserved bit", [] { FrameHeaderFields f = sized(3); f.reservedBit = true; return abcFrame(f); }, 3, kParameter},
    {"reserved bit beats window 176",
     [] { FrameHeaderFields f = unsized(); f.reservedBit = true; f.windowDescriptorByte = 176; return abcFrame(f); }, 3,
     kParameter},
    {"window 176", [] { FrameHeaderFields f = unsized(); f.windowDescriptorByte = 176; return abcFrame(f); }, 3,
     "Frame requires too much memory for decoding"},
    {"window 255 beats a dictionary",
     [] { FrameHeaderFields f = unsized(); f.windowDescriptorByte = 255; f.dictID = 9; return abcFrame(f); }, 3,
     "Frame requires too much memory for decoding"},
    {"dictionary ID in 1 byte", [] { FrameHeaderFields f = sized(3); f.dictID = 1; f.dictIDBytes = 1; return abcFrame(f); },
     3, "Dictionary mismatch"},
    {"dictionary ID in 2 bytes",
     [] { FrameHeaderFields f = sized(3); f.dictID = 0x100; f.dictIDBytes = 2; return abcFrame(f); }, 3,
     "Dictionary mismatch"},
    {"dictionary ID in 4 bytes",
     [] { FrameHeaderFields f = sized(3); f.dictID = 0x80000000; f.dictIDBytes = 4; return abcFrame(f); }, 3,
     "Dictionary mismatch"},

    // Blocks.
    {"block type 3", [] { Bytes b; FrameBuilder fr(b, sized(3)); fr.addBlock(BlockType::reserved, 3, kAbc, kAbc); fr.finish(); return b; },
     3, kCorruption},
    {"block type 3 beats a size past the end",
     [] { Bytes b; pack::writeFrameHeader(b, sized(3)); pack::writeBlockHeader(b, true, BlockType::reserved, 1000); return b; },
     3, kCorruption},
    {"raw block past the end", [] { return truncated(abcFrame(sized(3)), 1); }, 3, kSrcSize},
    {"compressed block past the end",
     [] { Bytes b; pack::writeFrameHeader(b, sized(3)); pack::writeBlockHeader(b, true, BlockType::compressed, 10); b.push_back(0); return b; },
     3, kSrcSize},
    {"RLE block without its byte",
     [] { Bytes b; pack::writeFrameHeader(b, unsized()); pack::writeRawBlock(b, kAbc, false); pack::writeBlockHeader(b, true, BlockType::rle, 5); return b; },
     100, kSrcSize},
    {"last block never marked", [] { Bytes b; FrameBuilder fr(b, sized(3)); fr.addRawBlock(kAbc); fr.finish(false); return b; },
     3, kSrcSize},
    {"raw block beyond capacity", [] { return abcFrame(sized(3)); }, 2, kDstTooSmall},
    {"RLE block beyond capacity in a tiny stream",
     [] { Bytes b; FrameBuilder fr(b, unsized()); fr.addRleBlock(0x41, 1u << 20); fr.finish(); return b; }, 1000,
     kDstTooSmall},
    {"raw block without destination", [] { return abcFrame(sized(3)); }, 3, "Operation on NULL destination buffer", true},
    {"RLE block without destination",
     [] { Bytes b; FrameBuilder fr(b, unsized()); fr.addRleBlock(0x41, 1); fr.finish(); return b; }, 3,
     "Operation on NULL destination buffer", true},
    {"capacity is checked before the destination", [] { return abcFrame(sized(3)); }, 2, kDstTooSmall, true},

    // End of frame.
    {"content size larger than the blocks", [] { return abcFrame(sized(4)); }, 10, kCorruption},
    {"content size smaller than the blocks", [] { return abcFrame(sized(2)); }, 10, kCorruption},
    {"2-byte content size 0 is 256, not 0",
     [] { FrameHeaderFields f = unsized(); f.contentSize = 256; f.contentSizeBytes = 2; Bytes b; FrameBuilder fr(b, f); fr.addRleBlock(7, 255); fr.finish(); return b; },
     1000, kCorruption},
    {"single segment block above the window",
     [] { Bytes b; FrameBuilder fr(b, sized(100)); fr.addRawBlock(Bytes(101, 0x5A)); fr.finish(); return b; }, 200,
     kCorruption},
    {"content size beats a missing checksum",
     [] { FrameHeaderFields f = sized(4); f.checksum = true; return truncated(abcFrame(f), 4); }, 10, kCorruption},
    {"checksum missing", [] { FrameHeaderFields f = sized(3); f.checksum = true; return truncated(abcFrame(f), 4); }, 3,
     kChecksum},
    {"checksum cut to 3 bytes", [] { FrameHeaderFields f = sized(3); f.checksum = true; return truncated(abcFrame(f), 1); },
     3, kChecksum},
    {"checksum wrong",
     [] { FrameHeaderFields f = sized(3); f.checksum = true; Bytes b = abcFrame(f); b.back() ^= 0x80; return b; }, 3,
     kChecksum},
    {"checksum leaving out an RLE block",
     [] {
       // With no stated size, the 5 decoded bytes "abcaa" pass the size check and fit the capacity
       // of 10, which leaves the checksum as the one rule broken.
       FrameHeaderFields f = unsized();
       f.checksum = true;
       Bytes b;
       FrameBuilder fr(b, f);
       fr.addRawBlock(kAbc);
       fr.addRleBlock(0x61, 2);
       fr.finish();
       const std::uint32_t abcOnly = pack::contentChecksum(kAbc);
       // finish() has put the checksum of all 5 bytes in the last 4 bytes of the stream. It is
       // replaced by the checksum of "abc" alone, the value a decoder would accept if it forgot to
       // hash what an RLE block produces.
       b.erase(b.end() - 4, b.end());
       pack::writeChecksum(b, abcOnly);
       return b;
     },
     10, kChecksum},
    {"second frame fails as itself", [] { return concat({abcFrame(sized(3)), abcFrame(sized(4))}); }, 10, kCorruption},
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// ErrorCase. Without it a failing case would be printed as raw object bytes instead of its label.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.label; }

// Holds no state. Both TEST_P bodies below use it, so a row added to the table is run by the
// whole-stream decode and by the held decode.
class FrameErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FrameErrors, ReportsTheFirstBrokenRule) {
  const ErrorCase& c = GetParam();
  const auto outcome = test::decodeStream(c.stream(), c.capacity, c.nullDestination);
  // A wrongly accepted stream shows up here with its byte count. EXPECT lets the text comparison
  // below run as well, so one run reports both.
  EXPECT_TRUE(isError(outcome.result)) << "decoded " << outcome.result << " bytes";
  EXPECT_EQ(outcome.name(), c.expected);
}

// Decodes the stream as a caller that holds only part of it would: each step and each
// frame from an exact-size copy of the bytes nextStreamStep or frameBytesNeeded asks for,
// with the stream's true remaining length, so that under AddressSanitizer a read past
// them is caught. The result must be decompressSegment's.
DecodeResult decodeHeldAsNeeded(const Bytes& stream, std::size_t capacity) {
  // The deleter frees the context on each return path out of the loop. One context serves all
  // frames of the stream, as state left by one frame must not affect the next.
  const std::unique_ptr<DecodingContext, void (*)(DecodingContext*)> dctx(createDecodingContext(),
                                                                          &freeDecodingContext);
  // Exactly capacity bytes, so that a write past the end is caught as well as a read past the
  // input.
  const std::unique_ptr<std::uint8_t[]> dst(new std::uint8_t[capacity]);
  std::unique_ptr<std::uint8_t[]> held;
  // Copies length bytes of the stream, starting at offset at, into a new buffer and frees the
  // previous one. A pointer from an earlier call is dead from then on, so the result has to go
  // into cursor.next before the cursor is used again. The range must lie inside stream.
  const auto holdFrom = [&](std::size_t at, std::size_t length) {
    held.reset(new std::uint8_t[length]);
    std::copy(stream.begin() + static_cast<std::ptrdiff_t>(at),
              stream.begin() + static_cast<std::ptrdiff_t>(at + length), held.get());
    return held.get();
  };
  // Throughout the loop at + cursor.remaining equals stream.size(). The same cursor goes through
  // all steps because frameDecoded has to carry over: an unknown magic is a different error after
  // a decoded frame than at the start.
  SegmentCursor cursor{.next = nullptr, .remaining = stream.size(), .frameDecoded = false};
  std::size_t at = 0;
  std::size_t produced = 0;
  for (;;) {
    // Near the end of the stream fewer than kStreamStepBytes may be left, and then only those are
    // held.
    cursor.next = holdFrom(at, std::min(cursor.remaining, kStreamStepBytes));
    const StreamStep step = nextStreamStep(cursor);
    // The end step carries either an error or a clean end. On a clean end the result is the total
    // over all frames.
    if (step.kind == StreamStep::Kind::end) return isError(step.end) ? step.end : produced;
    if (step.kind == StreamStep::Kind::skip) {
      // The skipped body is never copied into held. Offset and remaining length move together, or
      // the next copy would start at the wrong byte.
      at += step.skipLength;
      cursor.remaining -= step.skipLength;
      continue;
    }
    std::size_t available = std::min(cursor.remaining, kStreamStepBytes);
    // Asks again with the larger amount until no more is wanted; available grows on each turn, so
    // the loop ends. For a lone 12-byte "abc" frame it has to stop with exactly 12 bytes held.
    for (std::size_t needed; (needed = frameBytesNeeded(cursor, available)) > available;) {
      // holdFrom copies this many bytes out of stream, so a need beyond the remaining length would
      // read past its end.
      EXPECT_LE(needed, cursor.remaining);
      available = needed;
      cursor.next = holdFrom(at, available);
    }
    const std::size_t before = cursor.remaining;
    // The frame gets the smaller of the room left and frameReach, and this limit must not change
    // the result, which callers compare with a decode given the full capacity. The comparison is
    // done in 64 bits; narrowing afterwards loses nothing, as the minimum is at most capacity -
    // produced. That difference cannot wrap while each frame stays within its reach.
    const auto reach = static_cast<std::size_t>(std::min<std::uint64_t>(capacity - produced, frameReach(cursor)));
    const DecodeResult frameSize = decodeFrameAt(dctx.get(), &cursor, dst.get() + produced, reach);
    // Returns before the consumption check below, which holds only for a frame decoded to its end.
    if (isError(frameSize)) return frameSize;
    // Asking for too much is a failure too, not just reading too much: the frame must consume
    // exactly the bytes held for it.
    EXPECT_EQ(before - cursor.remaining, available) << "a decoded frame read other than what was held";
    produced += frameSize;
    at += before - cursor.remaining;
  }
}

TEST_P(FrameErrors, HeldAsNeededFailsAlike) {
  const ErrorCase& c = GetParam();
  if (c.nullDestination) return;  // the held decode always has a destination
  const Bytes stream = c.stream();
  // Compares the raw results, so the error code itself has to agree, not merely its text.
  EXPECT_EQ(decodeHeldAsNeeded(stream, c.capacity), test::decodeStream(stream, c.capacity).result);
}

INSTANTIATE_TEST_SUITE_P(AllChecks, FrameErrors, ::testing::ValuesIn(kErrorCases), [](const auto& testInfo) {
  // GoogleTest accepts only letters, digits and underscores here, and names must be unique.
  // "window 176" becomes "window_176"; two labels that differ only in punctuation would collide.
  std::string name = testInfo.param.label;
  for (char& ch : name) {
    // std::isalnum is undefined for negative values, which a plain char can hold, hence the cast.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

// Inputs that look odd but are valid.
TEST(FrameAccepts, UnusualButValidFrames) {
  // This bit is ignored when set, unlike reservedBit, which fails the frame in the table above.
  FrameHeaderFields unusedBit = sized(3);
  unusedBit.unusedBit = true;
  EXPECT_TRUE(test::decodesTo(abcFrame(unusedBit), kAbc));

  // The ID field is present but holds 0, which names no dictionary, so there is no mismatch to
  // report.
  FrameHeaderFields zeroDictID = sized(3);
  zeroDictID.dictIDBytes = 4;
  EXPECT_TRUE(test::decodesTo(abcFrame(zeroDictID), kAbc));

  // The last accepted descriptor. 175 is 21 * 8 + 7, a window of 2^31 + 7 * 2^28 bytes; 176 would
  // be 2^32 and is refused in the table above.
  FrameHeaderFields window175 = unsized();
  window175.windowDescriptorByte = 175;
  EXPECT_TRUE(test::decodesTo(abcFrame(window175), kAbc));

  // A frame that states no size is not compared; an empty last block ends it.
  Bytes noSize;
  FrameBuilder fr(noSize, unsized());
  fr.addRawBlock(kAbc);
  fr.addRawBlock({});
  fr.finish();
  EXPECT_TRUE(test::decodesTo(noSize, kAbc));

  // The 2-byte size field stores size - 256.
  FrameHeaderFields twoByte = unsized();
  twoByte.contentSize = 256;
  twoByte.contentSizeBytes = 2;
  Bytes b;
  FrameBuilder fr2(b, twoByte);
  fr2.addRleBlock(7, 256);
  fr2.finish();
  // The size field starts at offset 6, after 4 bytes of magic, the descriptor and the window byte.
  // 256 - 256 is stored as 0 in both bytes.
  EXPECT_EQ(b[6], 0);
  EXPECT_EQ(b[7], 0);
  EXPECT_TRUE(test::decodesTo(b, Bytes(256, 7)));
}

TEST(FrameAccepts, HeldAsNeededDecodesAlike) {
  // Skippable frames around and between frames of several blocks, a checksum, a window.
  FrameHeaderFields checked = unsized();
  checked.checksum = true;
  Bytes frames;
  pack::writeSkippableFrame(frames, 5, Bytes(30, 0xEE));
  FrameBuilder first(frames, checked);
  first.addRawBlock(kAbc);
  // One stored byte yields 5000, so the bytes held and the bytes produced differ widely, and
  // mixing up the two counts would show.
  first.addRleBlock(9, 5000);
  first.addRawBlock(Bytes(700, 0x41));
  first.finish();
  pack::writeSkippableFrame(frames, 0, {});
  const Bytes second = abcFrame(sized(3));
  frames.insert(frames.end(), second.begin(), second.end());
  pack::writeSkippableFrame(frames, 15, Bytes(3, 0));
  const std::size_t size = 3 + 5000 + 700 + 3;
  // Checks the expected size on the ordinary decode first; if the stream itself were wrong,
  // comparing the held decode would mean nothing.
  ASSERT_EQ(test::decodeStream(frames, size).result, size);
  EXPECT_EQ(decodeHeldAsNeeded(frames, size), size);
  // Spare capacity must not leak into the result.
  EXPECT_EQ(decodeHeldAsNeeded(frames, size + 100), size);
}

TEST(FrameAccepts, RawBlockAboveSingleSegmentWindowIsCopied) {
  // Raw and RLE blocks are not held to the block maximum: a block of 101 bytes in a frame
  // announcing 100 is copied in full before the size check fails the frame.
  Bytes b;
  FrameBuilder fr(b, sized(100));
  fr.addRawBlock(Bytes(101, 0x5A));
  fr.finish();
  // The trailing () zeroes the buffer, so a 0x5A at index 100 can only be the 101st byte of the
  // block. The 200 bytes of room keep the capacity check from failing first.
  const std::unique_ptr<std::uint8_t[]> dst(new std::uint8_t[200]());
  EXPECT_EQ(errorCodeOf(decompressSegment(dst.get(), 200, b.data(), b.size())),
            static_cast<unsigned>(ErrorCode::corruptionDetected));
  EXPECT_EQ(dst[100], 0x5A);
}

TEST(FrameAccepts, EmptyBlocksNeedNoDestination) {
  Bytes b;
  FrameBuilder fr(b, unsized());
  fr.addRawBlock({});
  fr.addRleBlock(1, 0);
  fr.finish();
  // A block that produces nothing must not trigger the NULL destination error, which an RLE block
  // of length 1 does in the table above. The second call shows that a nonzero capacity makes no
  // difference.
  EXPECT_EQ(test::decodeStream(b, 0, /*nullDestination=*/true).result, 0u);
  EXPECT_EQ(test::decodeStream(b, 50, /*nullDestination=*/true).result, 0u);
}

}  // namespace
}  // namespace drux
