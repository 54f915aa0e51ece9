// The sequences section header: sequence counts, modes, table set-up and their failures.
#include <gtest/gtest.h>

#include <utility>

#include "block/sequences_header.h"
#include "block_test_support.h"
#include "entropy/sequence_table.h"

namespace drux::test {
namespace {

// The result carries either the header's size in bytes or an error code, while nbSeq is whatever
// the call wrote through its pointer.
struct HeaderOutcome {
  DecodeResult result;
  int nbSeq;
};

HeaderOutcome readHeader(DecodingContext* dctx, const Bytes& section) {
  // Starting from -1 keeps a count the call did not write apart from a decoded count of 0.
  int nbSeq = -1;
  const DecodeResult r = DRUX_decodeSeqHeaders(dctx, &nbSeq, section.data(), section.size());
  return {r, nbSeq};
}

// Covers each width of the count. A first byte below 0x80 is the count itself; 0x80 to 0xFE adds a
// second byte, so FE FF gives (0x7E << 8) + 0xFF = 0x7EFF; 0xFF adds a 16-bit number to 0x7F00.
// The expected size takes in the modes byte but not the 0xAA after it, and a count of 0 ends the
// header without a modes byte.
TEST(SequencesHeader, CountForms) {
  struct Case {
    Bytes section;
    int nbSeq;
    std::size_t headerSize;
  };
  // Modes byte 0x00 (all predefined) follows every nonzero count.
  const Case cases[] = {
      {{0x00}, 0, 1},
      {{0x80, 0x00}, 0, 2},
      {{0x7F, 0x00, 0xAA}, 127, 2},
      {{0x80, 0x01, 0x00, 0xAA}, 1, 3},
      {{0xFE, 0xFF, 0x00, 0xAA}, 0x7EFF, 3},
      {{0xFF, 0x00, 0x00, 0x00, 0xAA}, 0x7F00, 4},
      {{0xFF, 0xFF, 0xFF, 0x00, 0xAA}, 0x7F00 + 0xFFFF, 4},
  };
  for (const Case& c : cases) {
    // A context of its own for each case keeps tables set up by one header out of the next.
    auto dctx = frameContext(nullptr);
    const HeaderOutcome h = readHeader(dctx.get(), c.section);
    ASSERT_FALSE(isError(h.result)) << resultName(h.result) << " for first byte " << int(c.section[0]);
    EXPECT_EQ(h.nbSeq, c.nbSeq);
    EXPECT_EQ(h.result, c.headerSize);
  }
}

// The error depends on where the section goes wrong: input that ends before the modes byte is
// srcSizeWrong, while a table byte missing after it already counts as corruption. The RLE cases
// use the first code past each limit: 36, 32 and 53.
TEST(SequencesHeader, MalformedHeadersFailWithTheirError) {
  struct Case {
    const char* what;
    Bytes section;
    ErrorCode error;
  };
  const Case cases[] = {
      {"empty section", {}, ErrorCode::srcSizeWrong},
      {"two-byte count cut short", {0x80}, ErrorCode::srcSizeWrong},
      {"three-byte count cut short", {0xFF, 0x00}, ErrorCode::srcSizeWrong},
      {"no modes byte", {0x01}, ErrorCode::srcSizeWrong},
      {"bytes after a count of 0", {0x00, 0x00}, ErrorCode::corruptionDetected},
      {"bytes after a two-byte count of 0", {0x80, 0x00, 0x01}, ErrorCode::corruptionDetected},
      {"reserved mode bits", {0x01, 0x01, 0xAA}, ErrorCode::corruptionDetected},
      {"repeat mode in the frame's first block", {0x01, 0xC0, 0xAA}, ErrorCode::corruptionDetected},
      {"RLE byte missing", {0x01, 0x40}, ErrorCode::corruptionDetected},
      {"RLE literal-length code 36", {0x01, 0x40, 36, 0xAA}, ErrorCode::corruptionDetected},
      {"RLE offset code 32", {0x01, 0x10, 32, 0xAA}, ErrorCode::corruptionDetected},
      {"RLE match-length code 53", {0x01, 0x04, 53, 0xAA}, ErrorCode::corruptionDetected},
      {"FSE description with no payload byte after it", {0x01, 0x80, 0x00}, ErrorCode::corruptionDetected},
  };
  for (const Case& c : cases) {
    auto dctx = frameContext(nullptr);
    EXPECT_EQ(errorCodeOf(readHeader(dctx.get(), c.section).result), static_cast<unsigned>(c.error)) << c.what;
  }
}

TEST(SequencesHeader, RleCodesUpToTheLargestAreAccepted) {
  struct Case {
    Bytes section;
    // Names the one table the case switches to RLE, so a single loop can check all three fields.
    SeqTable DecodingContext::*table;
    std::uint32_t baseValue;
  };
  const Case cases[] = {
      {{0x01, 0x40, 35, 0xAA}, &DecodingContext::llTable, LL_base[35]},
      {{0x01, 0x10, 31, 0xAA}, &DecodingContext::ofTable, OF_base[31]},
      {{0x01, 0x04, 52, 0xAA}, &DecodingContext::mlTable, ML_base[52]},
  };
  for (const Case& c : cases) {
    auto dctx = frameContext(nullptr);
    const HeaderOutcome h = readHeader(dctx.get(), c.section);
    // Three bytes are the count, the modes and the single RLE code; the 0xAA stays unread as
    // payload.
    ASSERT_EQ(h.result, 3u) << resultName(h.result);
    const SeqTable& table = dctx.get()->*c.table;
    // A table log of 0 means 1 << 0 = 1 cell, so cell 0 is the whole table.
    EXPECT_EQ(table.tableLog, 0u);
    EXPECT_EQ(table.cells[0].baseValue, c.baseValue);
  }
}

TEST(SequencesHeader, PredefinedModeCopiesTheReadyTables) {
  auto dctx = frameContext(nullptr);
  // Modes 0x54 is 01 01 01 00 in bits: RLE for literal lengths, offsets and match lengths, whose
  // codes 7, 3 and 9 follow in that order. Filling the tables this way first means that a
  // predefined header which left them untouched would fail the comparison below.
  ASSERT_FALSE(isError(readHeader(dctx.get(), {0x01, 0x54, 7, 3, 9, 0xAA}).result));  // all RLE first
  ASSERT_EQ(readHeader(dctx.get(), {0x01, 0x00, 0xAA}).result, 2u);
  const std::pair<const SeqTable*, const SeqTable*> tables[] = {
      {&dctx->llTable, &LL_defaultDTable}, {&dctx->ofTable, &OF_defaultDTable}, {&dctx->mlTable, &ML_defaultDTable}};
  for (const auto& [copy, ready] : tables) {
    // Must stop the test on a mismatch, since the loop below takes its cell count from the ready
    // table alone.
    ASSERT_EQ(copy->tableLog, ready->tableLog);
    EXPECT_EQ(copy->fastMode, ready->fastMode);
    for (std::size_t i = 0; i < (std::size_t{1} << ready->tableLog); ++i) {
      const SeqSymbol& a = copy->cells[i];
      const SeqSymbol& b = ready->cells[i];
      EXPECT_TRUE(a.nextState == b.nextState && a.nbBits == b.nbBits && a.nbAdditionalBits == b.nbAdditionalBits &&
                  a.baseValue == b.baseValue)
          << "cell " << i;
    }
  }
}

TEST(SequencesHeader, RepeatModeKeepsTheTablesOnceSequencesHaveBeenDecoded) {
  auto dctx = frameContext(nullptr);
  ASSERT_FALSE(isError(readHeader(dctx.get(), {0x01, 0x54, 7, 3, 9, 0xAA}).result));  // all RLE
  dctx->sequenceTablesValid = true;  // as sequence decoding leaves it
  // Modes 0xFC sets all three fields to 3, repeat. No table bytes follow, so the header is two
  // bytes long and the RLE cells from the first header must still be there.
  const HeaderOutcome h = readHeader(dctx.get(), {0x02, 0xFC, 0xAA});  // all repeat
  ASSERT_EQ(h.result, 2u) << resultName(h.result);
  EXPECT_EQ(dctx->llTable.tableLog, 0u);
  EXPECT_EQ(dctx->llTable.cells[0].baseValue, LL_base[7]);
  EXPECT_EQ(dctx->ofTable.cells[0].baseValue, OF_base[3]);
  EXPECT_EQ(dctx->mlTable.cells[0].baseValue, ML_base[9]);
}

// A two-symbol table description (counts T/2 and T/2) with the given table log. Its
// digits fit one refill, so the payload is simply their mixed-radix number.
Bytes twoSymbolDescription(unsigned tableLog) {
  // The table log must lie in 5 to 12: its digit is tableLog - 5 with radix 8, and a smaller log
  // would wrap around.
  const std::uint64_t tableSize = 1ull << tableLog;
  // Digits in reading order with their radices: maxSV - 1, tableLog - 5, top value - 1,
  // cum[1], and the unused digit of the last interval.
  const std::pair<std::uint64_t, std::uint64_t> digits[] = {
      {0, 52}, {tableLog - 5, 8}, {tableSize - 1, tableSize}, {tableSize / 2, tableSize + 1}, {0, tableSize / 2 + 1}};
  std::uint64_t number = 0;
  // Folding from the last digit to the first leaves the first one lowest, where a reader gets it
  // as number % 52 before dividing by 52. For table log 8 the digits are 0, 3, 255, 128 and 0,
  // which give 52 * (3 + 8 * (255 + 256 * 128)) = 13737724.
  for (auto it = std::rbegin(digits); it != std::rend(digits); ++it) number = number * it->second + it->first;
  Bytes payload;
  // Writes the low byte first and stops at the highest nonzero one: 13737724 becomes FC 9E D1.
  while (number > 0) {
    payload.push_back(static_cast<std::uint8_t>(number));
    number >>= 8;
  }
  // The description opens with its payload length, 3 in that example.
  Bytes out{static_cast<std::uint8_t>(payload.size())};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

TEST(SequencesHeader, CompressedTableLogIsHeldToEachCodesLimit) {
  struct Case {
    std::uint8_t modes;
    unsigned tableLog;
    bool accepted;
  };
  const Case cases[] = {
      {0x20, 8, true}, {0x20, 9, false},   // offset: 8 at most
      {0x80, 9, true}, {0x80, 10, false},  // literal length: 9 at most
      {0x08, 9, true}, {0x08, 10, false},  // match length: 9 at most
  };
  for (const Case& c : cases) {
    auto dctx = frameContext(nullptr);
    // Only one field is compressed; the other two have mode 0, predefined, and add no bytes. The
    // final 0xAA is payload, hence the expected size of section.size() - 1.
    const Bytes section = concat({Bytes{0x01, c.modes}, twoSymbolDescription(c.tableLog), Bytes{0xAA}});
    const HeaderOutcome h = readHeader(dctx.get(), section);
    if (c.accepted) {
      ASSERT_EQ(h.result, section.size() - 1) << resultName(h.result) << " modes " << int(c.modes);
      const SeqTable& table = c.modes == 0x20 ? dctx->ofTable : c.modes == 0x80 ? dctx->llTable : dctx->mlTable;
      EXPECT_EQ(table.tableLog, c.tableLog);
    } else {
      EXPECT_EQ(errorCodeOf(h.result), static_cast<unsigned>(ErrorCode::corruptionDetected)) << int(c.modes);
    }
  }
}

}  // namespace
}  // namespace drux::test
