#include "pack/block/block_splitter.h"

#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "pack/block/block_writer.h"
#include "pack/block/sequence_code_map.h"
#include "pack/frame/frame_writer.h"

namespace drux::pack {
namespace {

std::int64_t fixedNLogN(std::size_t n) {
  const auto x = static_cast<double>(n);
  return std::llround(x * std::log2(x) * 65536.0);
}

// Halves with fewer sequences than this rarely repay a second set of tables.
constexpr std::size_t kMinSequencesToSplit = 64;

std::size_t bodiesSize(const std::vector<BlockPart>& parts) {
  std::size_t total = 0;
  for (const BlockPart& part : parts) total += part.body.size() + kBlockHeaderSize;
  return total;
}

// Cuts `store` after sequence `cut`: the first part ends where that sequence's match
// ends, so no literals trail it; the second takes the rest, trailing literals included.
std::size_t cutStore(const SequenceStore& store, std::size_t cut, SequenceStore& first, SequenceStore& second) {
  std::size_t literals = 0, content = 0;
  for (std::size_t i = 0; i < cut; ++i) {
    literals += store.sequences[i].litLength;
    content += store.sequences[i].litLength + store.sequences[i].matchLength;
  }
  const auto cutAt = static_cast<std::ptrdiff_t>(cut);
  const auto literalsAt = static_cast<std::ptrdiff_t>(literals);
  first.sequences.assign(store.sequences.begin(), store.sequences.begin() + cutAt);
  first.literals.assign(store.literals.begin(), store.literals.begin() + literalsAt);
  second.sequences.assign(store.sequences.begin() + cutAt, store.sequences.end());
  second.literals.assign(store.literals.begin() + literalsAt, store.literals.end());
  return content;
}

// The sequence after which the content is cut closest to its middle.
std::size_t middleCut(const SequenceStore& store, std::size_t contentSize) {
  std::size_t position = 0;
  for (std::size_t i = 0; i < store.sequences.size(); ++i) {
    position += store.sequences[i].litLength + store.sequences[i].matchLength;
    if (2 * position >= contentSize) return i + 1;
  }
  return store.sequences.size();
}

// n * log2(n) in 1/65536 bit for every count a block can hold: a symbol's share of a
// run's coded size changes by the difference of two of these when its count moves by
// one. Whole numbers, so that sums do not depend on the order of the moves.
const std::int64_t* nLogNTable() {
  static const std::vector<std::int64_t> table = [] {
    std::vector<std::int64_t> t(kBlockSizeLimit + 2, 0);
    for (std::size_t i = 1; i < t.size(); ++i) t[i] = fixedNLogN(i);
    return t;
  }();
  return table.data();
}

// The entropy-coded size, tables apart, of the symbols of one side of a cut, kept up to
// date as symbols move from one side to the other. No count exceeds a block's size.
struct SideBits {
  // One count per symbol of the four alphabets, one after the other.
  static constexpr unsigned kLitLengthFrom = 256;
  static constexpr unsigned kMatchLengthFrom = kLitLengthFrom + kMaxLL + 1;
  static constexpr unsigned kOffsetFrom = kMatchLengthFrom + kMaxML + 1;
  std::array<std::uint32_t, kOffsetFrom + kMaxOff + 1> counts{};
  std::uint32_t literals = 0, sequences = 0;
  std::int64_t sum = 0;  // sum of count * log2(count) over every symbol
  const std::int64_t* const nLogN = nLogNTable();

  // Counts every symbol of the sequences and literals (trailing literals included).
  void fill(std::span<const Sequence> all, std::span<const std::uint8_t> allLiterals) {
    for (const std::uint8_t b : allLiterals) ++counts[b];
    for (const Sequence& s : all) {
      ++counts[kLitLengthFrom + literalLengthCode(s.litLength)];
      ++counts[kMatchLengthFrom + matchLengthCode(s.matchLength)];
      ++counts[kOffsetFrom + offsetCode(s.offsetValue)];
    }
    literals = static_cast<std::uint32_t>(allLiterals.size());
    sequences = static_cast<std::uint32_t>(all.size());
    for (const std::uint32_t count : counts) sum += nLogN[count];
  }
  void add(unsigned symbol) {
    const std::uint32_t count = counts[symbol]++;
    sum += nLogN[count + 1] - nLogN[count];
  }
  void remove(unsigned symbol) {
    const std::uint32_t count = counts[symbol]--;
    sum -= nLogN[count] - nLogN[count - 1];
  }
  // Each alphabet costs total * log2(total) - sum of count * log2(count).
  std::int64_t bits() const { return nLogN[literals] + 3 * nLogN[sequences] - sum; }
};

// Where the data changes inside a block, a cut there pays more than one in the middle:
// every sequence boundary that leaves enough sequences on each side is priced by the
// entropy of its two sides' symbols (literals after the last sequence on the right), and
// the number of sequences before the cheapest is returned.
std::size_t cheapestCut(std::span<const Sequence> sequences, std::span<const std::uint8_t> literals) {
  const std::size_t count = sequences.size();
  std::size_t best = count / 2;
  if (literals.size() > kBlockSizeLimit || count > kBlockSizeLimit) return best;  // not a block's parse
  SideBits left, right;
  right.fill(sequences, literals);
  std::int64_t bestBits = -1;
  for (std::size_t i = 0, literal = 0; i + kMinSequencesToSplit < count; ++i) {
    const Sequence& s = sequences[i];
    for (std::uint32_t k = 0; k < s.litLength; ++k) {
      left.add(literals[literal + k]);
      right.remove(literals[literal + k]);
    }
    literal += s.litLength;
    const unsigned codes[3] = {SideBits::kLitLengthFrom + literalLengthCode(s.litLength),
                               SideBits::kMatchLengthFrom + matchLengthCode(s.matchLength),
                               SideBits::kOffsetFrom + offsetCode(s.offsetValue)};
    for (const unsigned code : codes) {
      left.add(code);
      right.remove(code);
    }
    left.literals += s.litLength;
    right.literals -= s.litLength;
    ++left.sequences;
    --right.sequences;
    if (i + 1 < kMinSequencesToSplit) continue;
    const std::int64_t bits = left.bits() + right.bits();
    if (bestBits < 0 || bits < bestBits) {
      bestBits = bits;
      best = i + 1;
    }
  }
  return best;
}

}  // namespace

std::vector<BlockPart> writeSplitBlock(const SequenceStore& store, std::size_t contentSize, FrameTables& tables,
                                       const CompressOptions& options, std::size_t blockSizeMax, unsigned depth) {
  std::vector<BlockPart> whole(1);
  FrameTables wholeTables = tables;
  whole[0].contentSize = contentSize;
  writeCompressedBlockBody(whole[0].body, store, wholeTables, options, whole[0].record);

  if (depth == 0) {
    tables = wholeTables;
    return whole;
  }
  const std::size_t cut =
      options.cutByCost ? cheapestCut(store.sequences, store.literals) : middleCut(store, contentSize);
  if (cut < kMinSequencesToSplit || store.sequences.size() - cut < kMinSequencesToSplit) {
    tables = wholeTables;
    return whole;
  }
  SequenceStore first, second;
  const std::size_t firstContent = cutStore(store, cut, first, second);
  FrameTables splitTables = tables;
  std::vector<BlockPart> parts = writeSplitBlock(first, firstContent, splitTables, options, blockSizeMax, depth - 1);
  std::vector<BlockPart> rest =
      writeSplitBlock(second, contentSize - firstContent, splitTables, options, blockSizeMax, depth - 1);
  for (BlockPart& part : rest) parts.push_back(std::move(part));

  bool sound = true;
  for (const BlockPart& part : parts)
    sound = sound && part.body.size() < part.contentSize && part.body.size() <= blockSizeMax;
  if (!sound || bodiesSize(parts) >= bodiesSize(whole)) {
    tables = wholeTables;
    return whole;
  }
  tables = splitTables;
  return parts;
}

}  // namespace drux::pack
