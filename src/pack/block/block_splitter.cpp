#include "pack/block/block_splitter.h"

#include "pack/block/block_writer.h"
#include "pack/frame/frame_writer.h"

namespace drux::pack {
namespace {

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

}  // namespace

std::vector<BlockPart> writeSplitBlock(const SequenceStore& store, std::size_t contentSize, FrameTables& tables,
                                       const CompressOptions& options, std::size_t blockSizeMax, unsigned depth) {
  std::vector<BlockPart> whole(1);
  FrameTables wholeTables = tables;
  whole[0].contentSize = contentSize;
  writeCompressedBlockBody(whole[0].body, store, wholeTables, options, whole[0].record);

  const std::size_t cut = middleCut(store, contentSize);
  if (depth == 0 || cut < kMinSequencesToSplit || store.sequences.size() - cut < kMinSequencesToSplit) {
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
