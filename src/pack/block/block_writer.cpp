/*
 * Appends a parsed block's literals section and then its sequences section to one buffer, passing
 * the same tables through both and tallying the outcome in the record.
 */
#include "pack/block/block_writer.h"

#include <algorithm>

#include "pack/block/literals_section.h"
#include "pack/block/sequences_section.h"

namespace drux::pack {

void writeCompressedBlockBody(std::vector<std::uint8_t>& out, const SequenceStore& store, FrameTables& tables,
                              const CompressOptions& options, CompressStats& record) {
  const LiteralsKind kind =
      writeLiteralsSection(out, store.literals.data(), store.literals.size(), options.literals, tables,
                           options.shortestLiteralCodeLimit);
  // Counts the kind returned, not options.literals, since a forced form may fall back to another.
  ++record.literalsKinds[static_cast<unsigned>(kind)];
  record.maxLiteralsInBlock = std::max(record.maxLiteralsInBlock, store.literals.size());
  writeSequencesSection(out, store.sequences, tables, options, record);
}

}  // namespace drux::pack
