/*
 * Checks that Huffman descriptions turn into the right decoding tables and that literals come back
 * from one or four streams. Most tests read a description with readTable(), then pass the table to
 * decode() for each combination of table kind and CPU variant, so that all of them answer to the
 * same expected bytes. Hand-worked codes pin down the cell layout and the edges, and random codes
 * cover table logs and sizes. The entry points that read the description themselves are tested
 * with description and streams joined in one buffer. Workspace and table storage are static and
 * shared, so a result left in them must be checked before the next call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "entropy/huffman.h"
#include "segment_stream/decoding_context.h"
#include "huffman_test_support.h"

namespace drux {
namespace {

struct Scratch {
  alignas(8) std::uint8_t workspace[kHufWorkspaceSize];
  HufDTable table;
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

// Weights 4, 3, 2, 0, 1, 1 give the codes 1, 01, 001, -, 0000, 0001 (table log 4).
const std::vector<std::uint8_t> kExampleWeights = {4, 3, 2, 0, 1, 1};
// The description states five weights and leaves the sixth implied. A weight w counts 2^(w-1), so
// the stated ones add up to 8 + 4 + 2 + 1 = 15; the missing 1 up to 16 gives the last symbol
// weight 1 and the table log 4.
const std::vector<std::uint8_t> kExampleDescription = {0x84, 0x43, 0x20, 0x10};

HufDTable readTable(const std::vector<std::uint8_t>& description, HufTableKind kind) {
  static HufDTable dt;
  const DecodeResult r =
      kind == HufTableKind::singleSymbol
          ? HUF_readDTableX1_wksp(&dt, description.data(), description.size(), scratch().workspace, kHufWorkspaceSize,
                                  false)
          : HUF_readDTableX2_wksp(&dt, description.data(), description.size(), scratch().workspace, kHufWorkspaceSize,
                                  false);
  // The reader returns the bytes it used, which must be the whole description. EXPECT is needed
  // here because a fatal ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(r, description.size()) << resultName(r);
  return dt;
}

struct Variant {
  HufTableKind kind;
  bool bmi2;
};

// The BMI2 entries are added only where the processor can run them. Entry 0, single-symbol and
// generic, is the reference for the damaged-stream test, so it has to stay first.
std::vector<Variant> variants() {
  std::vector<Variant> v = {{HufTableKind::singleSymbol, false}, {HufTableKind::doubleSymbol, false}};
  if (processorHasBmi2()) {
    v.push_back({HufTableKind::singleSymbol, true});
    v.push_back({HufTableKind::doubleSymbol, true});
  }
  return v;
}

std::string name(const Variant& v) {
  return std::string(v.kind == HufTableKind::singleSymbol ? "single" : "double") + (v.bmi2 ? "/bmi2" : "/generic");
}

// Decoded bytes, or an empty optional-like flag on failure.
struct Decoded {
  bool ok;
  std::vector<std::uint8_t> bytes;
  // Two failures are equal whatever their bytes, so variants may stop at different points of a bad
  // stream.
  bool operator==(const Decoded& o) const { return ok == o.ok && (!ok || bytes == o.bytes); }
};

Decoded decode(const HufDTable& dt, const std::vector<std::uint8_t>& streams, std::size_t dstSize, bool fourStreams,
               bool bmi2) {
  std::vector<std::uint8_t> out(dstSize);  // exactly sized: any overrun is caught by the sanitizer
  const DecodeResult r = fourStreams
                             ? HUF_decompress4X_usingDTable(out.data(), dstSize, streams.data(), streams.size(), &dt, bmi2)
                             : HUF_decompress1X_usingDTable(out.data(), dstSize, streams.data(), streams.size(), &dt, bmi2);
  if (isError(r)) {
    // A refusal must also carry this exact code; other errors fail the test even where a failure
    // is expected.
    EXPECT_EQ(errorCodeOf(r), static_cast<unsigned>(ErrorCode::corruptionDetected));
    return {false, {}};
  }
  EXPECT_EQ(r, dstSize);
  return {true, out};
}

TEST(HufTables, LayOutCanonicalCodesAtTheFastLog) {
  const HufDTable single = readTable(kExampleDescription, HufTableKind::singleSymbol);
  EXPECT_EQ(single.tableLog, kHufFastTableLog);  // rescaled from 4
  // A present symbol's code length is table log + 1 - weight, so weight 4 gives 4 + 1 - 4 = 1 bit.
  // Symbol 3 has weight 0, no code and length 0.
  const std::uint8_t expectedBits[] = {1, 2, 3, 0, 4, 4};
  for (unsigned s = 0; s < 6; ++s) EXPECT_EQ(single.symbolBits[s], expectedBits[s]) << s;
  // View the cells as bytes, because the test is about their order in memory, two bytes to a cell.
  const auto* cells = reinterpret_cast<const std::uint8_t*>(single.cells);
  // Index = next 11 bits. 1xxxxxxxxxx -> 0; 01x... -> 1; 001... -> 2; 0000... -> 4; 0001... -> 5.
  const struct {
    unsigned index, symbol, nbBits;
  } probes[] = {{0x400, 0, 1}, {0x7FF, 0, 1}, {0x200, 1, 2}, {0x100, 2, 3}, {0x000, 4, 4}, {0x080, 5, 4}};
  for (const auto& p : probes) {
    // The code length first, then the symbol: the fast loop shifts by the cell's low byte.
    EXPECT_EQ(cells[2 * p.index], p.nbBits) << p.index;
    EXPECT_EQ(cells[2 * p.index + 1], p.symbol) << p.index;
  }

  // From the low byte up, a pair cell holds the first symbol, the second, the bits both use and
  // the number of symbols: 0x02030100 is symbols 0 and 1, 3 bits, 2 symbols.
  const HufDTable pairs = readTable(kExampleDescription, HufTableKind::doubleSymbol);
  EXPECT_EQ(pairs.tableLog, kHufFastTableLog);
  // 1 01 ...: symbols 0 then 1 in 3 bits. 0000 0001 ...: 4 then 5 in 8 bits.
  // 001 0000 0001: 2 then 4, 7 bits (the 5 after them no longer fits).
  EXPECT_EQ(pairs.cells[0b101u << 8], 0x02030100u);
  EXPECT_EQ(pairs.cells[0b00000001u << 3], 0x02080504u);
  // The index spells three whole codes, 3 + 4 + 4 = 11 bits, but a cell has room for two symbols.
  // It uses 7 bits and leaves the other 4 for the next lookup.
  EXPECT_EQ(pairs.cells[0b00100000001u], 0x02070402u);
}

TEST(HufDecode, HandCheckedSingleStream) {
  // Symbols 0, 1, 2, 4, 5: the 14 bits 1 01 001 0000 0001 under the marker, 0x6901.
  std::vector<std::uint8_t> literals = kExampleDescription;
  // These bytes are 0x6901 in little-endian order. Reading starts from the last byte: the highest
  // set bit, bit 14, is the marker, and the codes follow below it.
  literals.insert(literals.end(), {0x01, 0x69});
  std::uint8_t out[5];
  ASSERT_EQ(HUF_decompress1X1_DCtx_wksp(&scratch().table, out, 5, literals.data(), literals.size(),
                                        scratch().workspace, kHufWorkspaceSize, false),
            5u);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 5), (std::vector<std::uint8_t>{0, 1, 2, 4, 5}));

  const std::vector<std::uint8_t> stream = {0x01, 0x69};
  for (const Variant& v : variants()) {
    SCOPED_TRACE(name(v));
    const HufDTable dt = readTable(kExampleDescription, v.kind);
    EXPECT_EQ(decode(dt, stream, 5, false, v.bmi2), (Decoded{true, {0, 1, 2, 4, 5}}));
    // Success needs both a full output and a fully read stream. Four symbols use 1 + 2 + 3 + 4 =
    // 10 of the 14 bits, so 4 remain.
    EXPECT_FALSE(decode(dt, stream, 4, false, v.bmi2).ok);  // bits left unread
    EXPECT_FALSE(decode(dt, stream, 3, false, v.bmi2).ok);  // a pair cell would end mid-pair
    EXPECT_FALSE(decode(dt, stream, 6, false, v.bmi2).ok);  // reads past the start
  }
}

TEST(HufDecode, FourStreamEdges) {
  const auto codes = test::huffmanCodes(kExampleWeights, 4);
  const std::vector<std::uint8_t> six = {5, 4, 2, 1, 0, 0};
  const std::vector<std::uint8_t> streams = test::encodeFourStreams(codes, six);
  // Each of the first three streams decodes (6 + 3) / 4 = 2 symbols, which leaves none for the
  // fourth: its one byte is just the marker bit.
  ASSERT_EQ(streams.back(), 0x01);  // stream 4 holds no symbol
  std::vector<std::uint8_t> tooLong = streams;
  // Overwrites the low byte of the first stream size. The total it now claims includes the six
  // bytes of sizes, so stream 1 would run past the end.
  tooLong[0] = static_cast<std::uint8_t>(streams.size());  // stream 1 claims more than there is
  for (const Variant& v : variants()) {
    SCOPED_TRACE(name(v));
    const HufDTable dt = readTable(kExampleDescription, v.kind);
    EXPECT_EQ(decode(dt, streams, 6, true, v.bmi2), (Decoded{true, six}));
    for (std::size_t small = 0; small < 6; ++small) EXPECT_FALSE(decode(dt, streams, small, true, v.bmi2).ok);
    // Nine bytes can never be enough: three 2-byte sizes and at least one byte for each of four
    // streams make ten.
    EXPECT_FALSE(decode(dt, std::vector<std::uint8_t>(streams.begin(), streams.begin() + 9), 6, true, v.bmi2).ok);
    EXPECT_FALSE(decode(dt, tooLong, 6, true, v.bmi2).ok);
  }
}

// Q is the compressed size in sixteenths of the output size, rounded down: 31250 * 16 / 100000 =
// 5. The two times are the estimates for single- and double-symbol decoding, and the lower one
// wins, 0 for single and 1 for double.
TEST(HufDecode, SelectDecoderFollowsEstimatedTimes) {
  EXPECT_EQ(HUF_selectDecoder(0, 0), 0u);
  EXPECT_EQ(HUF_selectDecoder(1000, 2000), 0u);       // incompressible (Q 15)
  EXPECT_EQ(HUF_selectDecoder(1000, 500), 0u);        // Q 8: 923 vs 1540
  EXPECT_EQ(HUF_selectDecoder(100000, 31250), 1u);    // Q 5: 75857 vs 43698
  EXPECT_EQ(HUF_selectDecoder(100000, 90000), 0u);    // Q 14: 73527 vs 83026
  EXPECT_EQ(HUF_selectDecoder(100000, 6000), 0u);     // Q 0: no double-symbol gain
}

// Random codes (table logs 1 to 12) and literal counts on both sides of the fast loop's
// margins; every table kind and CPU variant must give back the literals.
TEST(HufDecode, RoundTripsEveryVariant) {
  std::mt19937 rng(17);
  const std::size_t sizes[] = {6, 7, 9, 33, 100, 1000, 4097, 20000};
  for (unsigned round = 0; round < 48; ++round) {
    const unsigned maxBits = 1 + round % 12;
    // Gives 2 to 129 symbols. 129 is the most a direct description can carry: 128 stated weights
    // and the implied one.
    const unsigned nbSymbols = 2 + test::randomBelow(rng, 128);
    const std::vector<std::uint8_t> weights = test::randomHuffmanWeights(rng, nbSymbols, maxBits);
    const unsigned tableLog = test::tableLogOf(weights);
    const auto codes = test::huffmanCodes(weights, tableLog);
    const auto description = test::directDescription(weights);
    const std::size_t size = sizes[round % 8];
    const std::vector<std::uint8_t> data = test::randomLiterals(rng, weights, size);
    SCOPED_TRACE(testing::Message() << "round " << round << " log " << tableLog << " size " << size);

    const auto single = test::huffmanEncode(codes, data.data(), data.size());
    const auto four = test::encodeFourStreams(codes, data);
    for (const Variant& v : variants()) {
      SCOPED_TRACE(name(v));
      const HufDTable dt = readTable(description, v.kind);
      ASSERT_EQ(decode(dt, single, size, false, v.bmi2), (Decoded{true, data}));
      ASSERT_EQ(decode(dt, four, size, true, v.bmi2), (Decoded{true, data}));
    }

    // The compressed-literals entry points read the description themselves.
    std::vector<std::uint8_t> literals = description;
    literals.insert(literals.end(), four.begin(), four.end());
    std::vector<std::uint8_t> out(size);
    ASSERT_EQ(HUF_decompress4X_hufOnly_wksp(&scratch().table, out.data(), size, literals.data(), literals.size(),
                                            scratch().workspace, kHufWorkspaceSize, processorHasBmi2()),
              size);
    EXPECT_EQ(out, data);
    // The choice depends on the size with the description included, so compare before literals is
    // cut back below, and before the next call overwrites the shared table.
    EXPECT_EQ(scratch().table.kind, HUF_selectDecoder(size, literals.size()) == 1 ? HufTableKind::doubleSymbol
                                                                                   : HufTableKind::singleSymbol);
    literals.resize(description.size());
    literals.insert(literals.end(), single.begin(), single.end());
    ASSERT_EQ(HUF_decompress1X1_DCtx_wksp(&scratch().table, out.data(), size, literals.data(), literals.size(),
                                          scratch().workspace, kHufWorkspaceSize, false),
              size);
    EXPECT_EQ(out, data);
  }
}

TEST(HufDecode, FseCompressedDescriptionDrivesDecoding) {
  // Weights from the 0..3 alphabet with absent symbols between them.
  std::vector<std::uint8_t> weights(40, 0);
  weights[3] = 3;
  weights[10] = 2;
  weights[11] = 1;
  weights[39] = 1;
  std::mt19937 rng(23);
  // Weights 3, 2, 1 and 1 count 4 + 2 + 1 + 1 = 8 = 2^3, hence table log 3.
  const auto codes = test::huffmanCodes(weights, 3);
  const std::vector<std::uint8_t> data = test::randomLiterals(rng, weights, 3000);
  std::vector<std::uint8_t> literals = test::fseDescription(weights);
  const auto four = test::encodeFourStreams(codes, data);
  literals.insert(literals.end(), four.begin(), four.end());
  std::vector<std::uint8_t> out(data.size());
  ASSERT_EQ(HUF_decompress4X_hufOnly_wksp(&scratch().table, out.data(), out.size(), literals.data(), literals.size(),
                                          scratch().workspace, kHufWorkspaceSize, false),
            data.size());
  EXPECT_EQ(out, data);
}

// Damaged streams: every table kind and CPU variant must succeed or fail together, and
// agree on the bytes when they succeed.
TEST(HufDecode, VariantsAgreeOnDamagedStreams) {
  std::mt19937 rng(29);
  const std::vector<Variant> all = variants();
  for (unsigned round = 0; round < 300; ++round) {
    const std::vector<std::uint8_t> weights =
        test::randomHuffmanWeights(rng, 2 + test::randomBelow(rng, 40), 1 + test::randomBelow(rng, 11));
    const auto codes = test::huffmanCodes(weights, test::tableLogOf(weights));
    const auto description = test::directDescription(weights);
    std::size_t size = 6 + test::randomBelow(rng, 600);
    const std::vector<std::uint8_t> data = test::randomLiterals(rng, weights, size);
    const bool fourStreams = round % 2 == 0;
    std::vector<std::uint8_t> streams =
        fourStreams ? test::encodeFourStreams(codes, data) : test::huffmanEncode(codes, data.data(), data.size());
    // The damage cycles with period 3 and the stream layout with period 2, so six rounds cover
    // every pairing.
    switch (round % 3) {
      case 0: streams[test::randomBelow(rng, static_cast<unsigned>(streams.size()))] ^= static_cast<std::uint8_t>(1u << test::randomBelow(rng, 8)); break;
      case 1: size = size + test::randomBelow(rng, 5) - 2; break;  // size >= 6, so no wrap
      default: streams.resize(streams.size() - 1 - test::randomBelow(rng, static_cast<unsigned>(streams.size() / 2))); break;
    }
    if (streams.empty()) continue;
    // Damaged input may still decode, and case 1 can leave the size unchanged, so the test asks
    // for agreement with this result and not for failure.
    const Decoded reference = decode(readTable(description, all[0].kind), streams, size, fourStreams, all[0].bmi2);
    for (const Variant& v : all) {
      ASSERT_EQ(decode(readTable(description, v.kind), streams, size, fourStreams, v.bmi2), reference)
          << "round " << round << " " << name(v);
    }
  }
}

}  // namespace
}  // namespace drux
