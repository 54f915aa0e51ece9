// Huffman literals from arbitrary bytes: a tree description read by HUF_readStats and
// built into a single- or double-symbol table, then the streams after it decoded in one
// or four streams. The first byte picks the table kind and stream count, the next three
// the literal count (at most one block's worth). Every step runs with both processor
// variants where the processor has BMI2, and the two must agree exactly.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "entropy/huffman.h"
#include "fuzz_input.h"
#include "segment_stream/decoding_context.h"

namespace {

using drux::fuzz::require;

// One decoder variant's working memory. Each variant gets its own, so building the BMI2 table
// never overwrites the generic one, which is still needed for the streams.
struct Scratch {
  alignas(8) std::uint8_t workspace[drux::kHufWorkspaceSize];
  drux::HufDTable table;
};

struct Stats {
  drux::DecodeResult result;
  std::uint8_t weights[drux::kHufSymbolValueMax + 1];
  std::uint32_t rankStats[drux::kHufTableLogMax + 1];
  std::uint32_t nbSymbols;
  std::uint32_t tableLog;
};

// Clears the target first because the caller's Stats objects are static: entries the reader leaves
// unwritten are then zero for both variants and can be compared. After an error only result
// counts, and the range checks are skipped.
void readStats(Stats* stats, const std::uint8_t* src, std::size_t srcSize, Scratch* scratch, bool bmi2) {
  std::memset(stats, 0, sizeof *stats);
  stats->result = drux::HUF_readStats(stats->weights, sizeof stats->weights, stats->rankStats,
                                      &stats->nbSymbols, &stats->tableLog, src, srcSize, scratch->workspace,
                                      sizeof scratch->workspace, bmi2);
  if (drux::isError(stats->result)) return;
  require(stats->result <= srcSize, "a tree description longer than its input");
  require(stats->tableLog >= 1 && stats->tableLog <= drux::kHufTableLogMax, "Huffman table log out of range");
  // This upper bound also keeps the later memcmp over nbSymbols weights inside the array.
  require(stats->nbSymbols >= 2 && stats->nbSymbols <= drux::kHufSymbolValueMax + 1, "symbol count out of range");
}

// Returns the number of bytes the description took, which is where the streams begin, or an error
// value.
drux::DecodeResult readTable(Scratch* scratch, bool doubleSymbol, const std::uint8_t* src, std::size_t srcSize,
                             bool bmi2) {
  return doubleSymbol ? drux::HUF_readDTableX2_wksp(&scratch->table, src, srcSize, scratch->workspace,
                                                    sizeof scratch->workspace, bmi2)
                      : drux::HUF_readDTableX1_wksp(&scratch->table, src, srcSize, scratch->workspace,
                                                    sizeof scratch->workspace, bmi2);
}

drux::DecodeResult decodeStreams(std::uint8_t* dst, std::size_t dstSize, const std::uint8_t* src,
                                 std::size_t srcSize, const drux::HufDTable* table, bool fourStreams, bool bmi2) {
  return fourStreams ? drux::HUF_decompress4X_usingDTable(dst, dstSize, src, srcSize, table, bmi2)
                     : drux::HUF_decompress1X_usingDTable(dst, dstSize, src, srcSize, table, bmi2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  drux::fuzz::FuzzInput in{data, size};
  const std::uint8_t flags = in.takeByte();
  const bool doubleSymbol = (flags & 1) != 0;
  const bool fourStreams = (flags & 2) != 0;
  // The modulus is one above the limit so that a full block of literals can occur as well as none.
  const std::size_t literalCount = in.takeLE24() % (drux::kBlockSizeLimit + 1);
  const bool compareVariants = drux::processorHasBmi2();

  static Scratch generic;
  static Scratch fast;
  static Stats genericStats;
  static Stats fastStats;
  readStats(&genericStats, in.data, in.size, &generic, false);
  if (compareVariants) {
    readStats(&fastStats, in.data, in.size, &fast, true);
    // Error values are compared too, so both variants must refuse a description in the same way.
    require(fastStats.result == genericStats.result, "variants disagree on the tree description");
    if (!drux::isError(genericStats.result)) {
      // The rank counts are compared in full, but the weights only up to nbSymbols.
      require(fastStats.nbSymbols == genericStats.nbSymbols && fastStats.tableLog == genericStats.tableLog &&
                  std::memcmp(fastStats.rankStats, genericStats.rankStats, sizeof genericStats.rankStats) == 0 &&
                  std::memcmp(fastStats.weights, genericStats.weights, genericStats.nbSymbols) == 0,
              "variants disagree on the weights");
    }
  }

  const drux::DecodeResult tableSize = readTable(&generic, doubleSymbol, in.data, in.size, false);
  if (!drux::isError(tableSize)) {
    // The check runs one way: a table reader may refuse a description that HUF_readStats accepts,
    // but one it accepts must have the same length there.
    require(!drux::isError(genericStats.result) && tableSize == genericStats.result,
            "table reader and HUF_readStats disagree on the description");
  }
  if (compareVariants) {
    // Comes before the early return so that refused descriptions are compared as well.
    require(readTable(&fast, doubleSymbol, in.data, in.size, true) == tableSize,
            "variants disagree on the table");
  }
  if (drux::isError(tableSize)) return 0;

  // The streams run to the end of the input, which is the end of its allocation.
  const std::uint8_t* const streams = in.data + tableSize;
  // Cannot wrap: tableSize equals genericStats.result, which readStats has checked against
  // in.size.
  const std::size_t streamsSize = in.size - tableSize;
  // Allocated at exactly the literal count, so that a memory checker can see a write past the last
  // literal.
  auto* genericOut = static_cast<std::uint8_t*>(std::malloc(literalCount));
  const drux::DecodeResult decoded =
      decodeStreams(genericOut, literalCount, streams, streamsSize, &generic.table, fourStreams, false);
  if (!drux::isError(decoded)) require(decoded == literalCount, "streams decoded to another count");
  if (compareVariants) {
    auto* fastOut = static_cast<std::uint8_t*>(std::malloc(literalCount));
    // Both variants decode from generic.table, so a difference here comes from the stream decoder
    // and not from how the table was built.
    const drux::DecodeResult fastDecoded =
        decodeStreams(fastOut, literalCount, streams, streamsSize, &generic.table, fourStreams, true);
    require(fastDecoded == decoded, "variants disagree on the streams' result");
    if (!drux::isError(decoded)) {
      // Compared only on success, as a failed decode may leave different partial output.
      require(std::memcmp(fastOut, genericOut, literalCount) == 0, "variants disagree on the literals");
    }
    std::free(fastOut);
  }
  std::free(genericOut);
  return 0;
}
