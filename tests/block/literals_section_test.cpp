// The literals section: header forms, the order of its tests, and where the decoded
// literals are placed for each capacity.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "block/literals_section.h"
#include "block_runner.h"

namespace drux::test {
namespace {

constexpr unsigned code(ErrorCode e) { return static_cast<unsigned>(e); }

// Holds the context together with the two buffers it may point into, so they live exactly as long
// as the checks that follow the pointers. Moving the struct moves only the owning pointers; the
// heap blocks keep their addresses, so literals stays valid after the return from decodeLiterals.
struct LiteralsOutcome {
  DecodeResult result;
  ContextPtr dctx;
  std::unique_ptr<std::uint8_t[]> output;
  std::unique_ptr<std::uint8_t[]> input;  // literals used in place point into it
  std::size_t capacity;
};

// Decodes the literals section of `block` for an output of `capacity` bytes (none when
// nullDestination), from a copy of exactly the block's length.
LiteralsOutcome decodeLiterals(const Bytes& block, std::size_t capacity, std::uint32_t blockSizeMax = kBlockSizeLimit,
                               bool nullDestination = false) {
  LiteralsOutcome o;
  o.capacity = capacity;
  // Exactly capacity bytes, so that a write past the stated room leaves the allocation, where a
  // memory checker can see it. A capacity of 0 still gets one byte.
  o.output.reset(new std::uint8_t[capacity > 0 ? capacity : 1]);
  // The null pointer goes to the context and the decoder alike, while capacity keeps its value. A
  // case can thus show that the missing pointer is refused although the room would be enough.
  std::uint8_t* dst = nullDestination ? nullptr : o.output.get();
  o.dctx = frameContext(dst, blockSizeMax);
  o.input.reset(new std::uint8_t[block.size() > 0 ? block.size() : 1]);
  // An empty vector may return null from data(), and memcpy must not be given null even for zero
  // bytes.
  if (!block.empty()) std::memcpy(o.input.get(), block.data(), block.size());
  o.result = DRUX_decodeLiteralsBlock(o.dctx.get(), o.input.get(), block.size(), dst, capacity);
  return o;
}

// The literals as sequence execution will read them: both parts when split.
Bytes placedLiterals(const DecodingContext& dctx) {
  Bytes out(dctx.literals, dctx.literalsEnd);
  if (dctx.literalPlacement == LiteralPlacement::split) {
    // When split, the range literals to literalsEnd is only the first part, and the second part
    // fills literalBuffer completely. With 65537 literals the first part is 1 byte and the buffer
    // holds the other 65536.
    out.insert(out.end(), dctx.literalBuffer, dctx.literalBuffer + kLiteralBufferSize);
  }
  return out;
}

TEST(LiteralsSection, RawAndRleHeaderForms) {
  struct Case {
    Bytes section;  // header and content, followed in the block by a sequence count
    std::size_t count;
    // Header plus content as stored, which for RLE is one byte however large the count: 100000
    // literals take a 3-byte header and 1 byte, so 4, while 300 raw ones take 2 + 300 = 302.
    std::size_t sectionSize;
  };
  const Case cases[] = {
      {concat({literalsHeader(0, 3, 0), Bytes{'a', 'b', 'c'}}), 3, 4},
      {concat({literalsHeader(0, 3, 2), Bytes{'a', 'b', 'c'}}), 3, 4},  // format 2 is format 0
      {concat({literalsHeader(0, 300, 1), Bytes(300, 'r')}), 300, 302},
      {concat({literalsHeader(0, 5000, 3), Bytes(5000, 'r')}), 5000, 5003},
      {concat({literalsHeader(1, 31, 0), Bytes{'z'}}), 31, 2},
      {concat({literalsHeader(1, 4095, 1), Bytes{'z'}}), 4095, 3},
      {concat({literalsHeader(1, 100000, 3), Bytes{'z'}}), 100000, 4},
  };
  for (const Case& c : cases) {
    // The added zero byte stands for the sequence count and must not be counted in the result. The
    // capacity is too small to place literals behind the output, so the 100000-literal case comes
    // back split and is put together by placedLiterals.
    const LiteralsOutcome o = decodeLiterals(concat({c.section, Bytes{0x00}}), kBlockSizeLimit);
    ASSERT_EQ(o.result, c.sectionSize) << resultName(o.result) << " count " << c.count;
    EXPECT_EQ(o.dctx->literalCount, c.count);
    const Bytes literals = placedLiterals(*o.dctx);
    ASSERT_EQ(literals.size(), c.count);
    // The low two bits of the first header byte are the section type, 1 being RLE. For raw
    // sections the expected bytes are the last count bytes, which skips the header whatever its
    // length.
    const bool rle = (c.section[0] & 3) == 1;
    EXPECT_EQ(literals, rle ? Bytes(c.count, 'z') : Bytes(c.section.end() - static_cast<std::ptrdiff_t>(c.count), c.section.end()));
  }
}

// Several blocks break more than one rule, and the expected code shows which test comes first:
// 1025 raw literals with a limit of 1024 and room for 10 must report corruption, not a small
// destination. Reordering the decoder's checks can therefore fail rows here even if every bad
// block is still rejected.
TEST(LiteralsSection, FailuresInTheirOrder) {
  struct Case {
    const char* what;
    Bytes block;
    std::size_t capacity;
    std::uint32_t blockSizeMax;
    unsigned error;
    bool nullDestination = false;
  };
  // The rows are grouped by section type. In the second, 0x0C has type bits 0 and format bits 3, a
  // form whose header takes 3 bytes where the block has 2. The two rows of 5 compressed literals
  // differ in their stream count: four streams give literalsHeaderWrong, while one stream gets
  // past that test and fails later as corruption.
  const Case cases[] = {
      {"block of 1 byte", {0x00}, 100, kBlockSizeLimit, code(ErrorCode::corruptionDetected)},
      {"raw format 3 in 2 bytes", {0x0C, 0x00}, 100, kBlockSizeLimit, code(ErrorCode::corruptionDetected)},
      {"raw without destination", concat({rawLiterals(Bytes(4, 'a')), Bytes{0}}), 100, kBlockSizeLimit,
       code(ErrorCode::dstSizeTooSmall), true},
      {"raw above blockSizeMax before room", concat({rawLiterals(Bytes(1025, 'a')), Bytes{0}}), 10, 1024,
       code(ErrorCode::corruptionDetected)},
      {"raw 40 with room 39", concat({rawLiterals(Bytes(40, 'a')), Bytes{0}}), 39, kBlockSizeLimit,
       code(ErrorCode::dstSizeTooSmall)},
      {"raw longer than the block", concat({literalsHeader(0, 10), Bytes(5, 'a')}), 100, kBlockSizeLimit,
       code(ErrorCode::corruptionDetected)},
      {"RLE format 1 in 2 bytes", literalsHeader(1, 100, 1), 200, kBlockSizeLimit, code(ErrorCode::corruptionDetected)},
      {"RLE format 3 in 3 bytes", literalsHeader(1, 100, 3), 200, kBlockSizeLimit, code(ErrorCode::corruptionDetected)},
      {"RLE without destination", concat({rleLiterals('a', 4), Bytes{0}}), 100, kBlockSizeLimit,
       code(ErrorCode::dstSizeTooSmall), true},
      {"RLE above blockSizeMax", concat({rleLiterals('a', 1025), Bytes{0}}), 2000, 1024,
       code(ErrorCode::corruptionDetected)},
      {"RLE beyond the room", concat({rleLiterals('a', 40), Bytes{0}}), 39, kBlockSizeLimit,
       code(ErrorCode::dstSizeTooSmall)},
      {"treeless in the frame's first block", concat({huffmanLiteralsHeader(true, 0, 8, 4), Bytes(5, 0xFF)}), 100,
       kBlockSizeLimit, code(ErrorCode::dictionaryCorrupted)},
      {"compressed in 4 bytes", Bytes{0x02, 0x01, 0x01, 0x00}, 100, kBlockSizeLimit, code(ErrorCode::corruptionDetected)},
      {"compressed without destination", concat({huffmanLiteralsHeader(false, 0, 8, 4), Bytes(5, 0xFF)}), 100,
       kBlockSizeLimit, code(ErrorCode::dstSizeTooSmall), true},
      {"compressed above blockSizeMax", concat({huffmanLiteralsHeader(false, 2, 1025, 4), Bytes(5, 0xFF)}), 2000, 1024,
       code(ErrorCode::corruptionDetected)},
      {"four streams of 5 literals", concat({huffmanLiteralsHeader(false, 1, 5, 4), Bytes(5, 0xFF)}), 100,
       kBlockSizeLimit, code(ErrorCode::literalsHeaderWrong)},
      {"compressed size beyond the block", concat({huffmanLiteralsHeader(false, 0, 8, 6), Bytes(5, 0xFF)}), 100,
       kBlockSizeLimit, code(ErrorCode::corruptionDetected)},
      {"compressed beyond the room", concat({huffmanLiteralsHeader(false, 0, 8, 4), Bytes(5, 0xFF)}), 7,
       kBlockSizeLimit, code(ErrorCode::dstSizeTooSmall)},
      {"one stream of 5 literals passes the stream test", concat({huffmanLiteralsHeader(false, 0, 5, 4), Bytes(5, 0xFF)}),
       100, kBlockSizeLimit, code(ErrorCode::corruptionDetected)},
  };
  for (const Case& c : cases) {
    const LiteralsOutcome o = decodeLiterals(c.block, c.capacity, c.blockSizeMax, c.nullDestination);
    EXPECT_EQ(errorCodeOf(o.result), c.error) << c.what << ": " << resultName(o.result);
  }
}

// A null destination is an error only when there are literals to write. The result still covers
// the whole section, including the repeated byte of an RLE section with count 0, and leaves out
// just the final sequence count byte.
TEST(LiteralsSection, EmptyLiteralsNeedNoDestination) {
  for (const Bytes& block : {concat({rawLiterals({}), Bytes{0}}), concat({rleLiterals('a', 0), Bytes{0}})}) {
    const LiteralsOutcome o = decodeLiterals(block, 100, kBlockSizeLimit, true);
    EXPECT_EQ(o.result, block.size() - 1) << resultName(o.result);
    EXPECT_EQ(o.dctx->literalCount, 0u);
  }
}

// The rows sit on both sides of each threshold. Behind the output, literals start at blockSizeMax
// + 32; with 40 of them and a capacity of blockSizeMax + 105, 33 bytes remain after their end. A
// split first part ends 32 bytes before the end of the room, which is the smaller of capacity and
// blockSizeMax: 70000 - 32 - 1 = 69967 for 65537 literals.
TEST(LiteralsSection, Placement) {
  struct Case {
    const char* what;
    Bytes block;
    std::size_t capacity;
    LiteralPlacement placement;
    std::size_t outputOffset;  // where the literals start in the output, when they lie there
  };
  std::mt19937 rng(7);
  const Bytes raw40 = randomBytes(rng, 40);
  const Bytes raw70000 = randomBytes(rng, 70000);
  const Case cases[] = {
      {"raw with 32 bytes after it: in place", concat({rawLiterals(raw40), Bytes(32, 0)}), 100, LiteralPlacement::inBlock, 0},
      {"raw with 31 bytes after it: copied", concat({rawLiterals(raw40), Bytes(31, 0)}), 100,
       LiteralPlacement::inLiteralBuffer, 0},
      {"capacity one past blockSizeMax + count + 64: behind the output",
       concat({rleLiterals('q', 40), Bytes{0}}), kBlockSizeLimit + 40 + 65, LiteralPlacement::inOutput,
       kBlockSizeLimit + 32},
      {"capacity blockSizeMax + count + 64: literalBuffer", concat({rleLiterals('q', 40), Bytes{0}}),
       kBlockSizeLimit + 40 + 64, LiteralPlacement::inLiteralBuffer, 0},
      {"65536 literals fit literalBuffer", concat({rleLiterals('q', 65536), Bytes{0}}), 70000,
       LiteralPlacement::inLiteralBuffer, 0},
      {"65537 literals split", concat({rleLiterals('q', 65537), Bytes{0}}), 70000, LiteralPlacement::split,
       70000 - 32 - 1},
      {"raw split at the room's end", concat({rawLiterals(raw70000), Bytes{0}}), kBlockSizeLimit + 1000,
       LiteralPlacement::split, kBlockSizeLimit - 32 - (70000 - 65536)},
      {"raw behind the output", concat({rawLiterals(raw70000), Bytes{0}}), kBlockSizeLimit + 70000 + 65,
       LiteralPlacement::inOutput, kBlockSizeLimit + 32},
  };
  for (const Case& c : cases) {
    const LiteralsOutcome o = decodeLiterals(c.block, c.capacity);
    ASSERT_FALSE(isError(o.result)) << c.what << ": " << resultName(o.result);
    EXPECT_EQ(o.dctx->literalPlacement, c.placement) << c.what;
    // The other two placements lie outside the output, so their outputOffset of 0 is not compared.
    // For a split, literals points to the first part, the one in the output.
    if (c.placement == LiteralPlacement::inOutput || c.placement == LiteralPlacement::split) {
      EXPECT_EQ(o.dctx->literals, o.output.get() + c.outputOffset) << c.what;
    }
    const std::size_t count = o.dctx->literalCount;
    const bool rle = (c.block[0] & 3) == 1;
    // The expected bytes are chosen from the type and count alone, so a new row must repeat 'q' if
    // RLE, or use raw40 or raw70000 if raw.
    const Bytes expected = rle ? Bytes(count, 'q') : (count == 40 ? raw40 : raw70000);
    // Comparing contents as well catches bytes lost or doubled where a split section passes from
    // the output to literalBuffer.
    EXPECT_EQ(placedLiterals(*o.dctx), expected) << c.what;
  }
}

}  // namespace
}  // namespace drux::test
