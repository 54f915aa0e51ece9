// The sequences section of a compressed block: the sequence count, the three table
// modes, the table descriptions and the backward bit stream of the sequences.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/block/compress_options.h"
#include "pack/block/entropy_tables.h"
#include "pack/block/sequence_store.h"

namespace drux::pack {

inline constexpr std::uint32_t kLongSequenceCountBase = 0x7F00;

// Appends the count of sequences in 1, 2 or 3 bytes.
void writeSequenceCount(std::vector<std::uint8_t>& out, std::size_t count);

// Appends the whole section, choosing each table's mode by its cost (or as forced by
// the options, where the sequences allow), and moves the sequence tables in `tables` on
// as the decoder will. Records modes and codes in `record`.
void writeSequencesSection(std::vector<std::uint8_t>& out, const SequenceList& sequences,
                           FrameTables& tables, const CompressOptions& options, CompressStats& record);

}  // namespace drux::pack
