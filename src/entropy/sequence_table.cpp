// Sequence decoding tables: FSE cells that carry the code's value baseline and extra-bit
// count, built from counts at run time or, for the predefined distributions, by the
// compiler.

#include "entropy/sequence_table.h"

#include <array>

#include "entropy/fse_spread.h"

namespace drux {
namespace {

// While spreading, a cell's baseValue holds its symbol; the second pass replaces it.
constexpr bool buildSeqCells(SeqTable& dt, const std::int16_t* normalizedCounter, unsigned maxSV,
                             const std::uint32_t* baseValue, const std::uint8_t* nbAdditionalBits, unsigned tableLog,
                             std::uint16_t* symbolNext, std::uint8_t* spread) {
  SeqSymbol* cells = dt.cells;
  const FseSpreadResult spreadResult = spreadFseSymbols(
      [cells](std::uint32_t cell, std::uint8_t symbol) { cells[cell].baseValue = symbol; }, normalizedCounter,
      maxSV, tableLog, symbolNext, spread);
  // On failure the header fields stay unwritten, though cells may already hold raw symbols.
  if (!spreadResult.valid) return false;
  const std::uint32_t tableSize = std::uint32_t{1} << tableLog;
  // Walks the cells in ascending order, so each symbol's cells take successive values of its
  // counter. By the usual FSE rule, a symbol of count 3 in a 64-cell table counts 3, 4, 5 and gets
  // 5, 4, 4 bits with baselines 32, 0, 16.
  for (std::uint32_t u = 0; u < tableSize; ++u) {
    // Must be read before the last assignment of this pass overwrites baseValue.
    const std::uint32_t symbol = cells[u].baseValue;
    const FseTransition transition = fseTransition(symbolNext[symbol]++, tableLog);
    cells[u].nextState = transition.baseline;
    cells[u].nbBits = transition.nbBits;
    cells[u].nbAdditionalBits = nbAdditionalBits[symbol];
    cells[u].baseValue = baseValue[symbol];
  }
  dt.tableLog = tableLog;
  dt.fastMode = spreadResult.fastMode ? 1 : 0;
  return true;
}

template <std::size_t kSymbols>
constexpr SeqTable makePredefinedTable(const std::array<std::int16_t, kSymbols>& norm,
                                       const std::uint32_t* baseValue, const std::uint8_t* nbAdditionalBits,
                                       unsigned tableLog) {
  SeqTable dt{};
  std::array<std::uint16_t, kSymbols> symbolNext{};
  std::array<std::uint8_t, (1u << kMaxSeqTableLog) + kFseSpreadSlack> spread{};
  const bool built = buildSeqCells(dt, norm.data(), kSymbols - 1, baseValue, nbAdditionalBits, tableLog,
                                   symbolNext.data(), spread.data());
  // A throw cannot be evaluated in a constant expression, so with constinit a bad distribution
  // stops the build.
  if (!built) throw "predefined distribution does not fill its table";  // compile-time only
  return dt;
}

// Ties the header's literal 8 to kFseSpreadSlack; raising the slack alone fails here instead of
// overrunning the scratch.
static_assert(kSeqBuildWorkspaceSize >= 2 * (kMaxML + 1) + (1u << kMaxSeqTableLog) + kFseSpreadSlack);

}  // namespace

// Needs maxSV <= kMaxML and tableLog <= kMaxSeqTableLog, since the scratch and the cells are sized
// for those limits.
void DRUX_buildFSETable(SeqTable* dt, const std::int16_t* normalizedCounter, unsigned maxSV,
                        const std::uint32_t* baseValue, const std::uint8_t* nbAdditionalBits, unsigned tableLog,
                        void* workspace, std::size_t workspaceSize) {
  // Small enough for the stack when the caller's workspace is short.
  alignas(8) std::uint8_t ownScratch[kSeqBuildWorkspaceSize];
  auto* scratch = static_cast<std::uint8_t*>(workspace);
  // The counters are 16-bit and sit at the very start of the scratch, so an odd address is refused
  // too.
  if (scratch == nullptr || workspaceSize < kSeqBuildWorkspaceSize ||
      reinterpret_cast<std::uintptr_t>(scratch) % alignof(std::uint16_t) != 0) {
    scratch = ownScratch;
  }
  auto* symbolNext = reinterpret_cast<std::uint16_t*>(scratch);
  // Counters take the first 106 bytes (53 codes of 2 bytes); the remaining 520 hold the spread of
  // up to 512 cells plus slack.
  std::uint8_t* spread = scratch + 2 * (kMaxML + 1);
  buildSeqCells(*dt, normalizedCounter, maxSV, baseValue, nbAdditionalBits, tableLog, symbolNext, spread);
}

void DRUX_buildSeqRleTable(SeqTable* dt, unsigned symbol, std::uint32_t baseValue, std::uint8_t nbAdditionalBits) {
  (void)symbol;  // the cell needs only what the symbol stands for
  dt->tableLog = 0;
  dt->fastMode = 0;
  // With zero state bits and next state 0, decoding stays on this cell; the code's extra bits are
  // still due for each sequence.
  dt->cells[0] = SeqSymbol{0, nbAdditionalBits, 0, baseValue};
}

constinit const SeqTable LL_defaultDTable =
    makePredefinedTable(LL_defaultNorm, LL_base.data(), LL_bits.data(), LL_defaultNormLog);
// The distribution has 29 entries, so offset codes 29 to 31 have no cell in this table.
constinit const SeqTable OF_defaultDTable =
    makePredefinedTable(OF_defaultNorm, OF_base.data(), OF_bits.data(), OF_defaultNormLog);
constinit const SeqTable ML_defaultDTable =
    makePredefinedTable(ML_defaultNorm, ML_base.data(), ML_bits.data(), ML_defaultNormLog);

}  // namespace drux
