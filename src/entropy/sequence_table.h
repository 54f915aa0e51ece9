// Sequence decoding tables: FSE cells that also carry the code's value baseline and
// extra-bit count, so that one lookup decodes a whole sequence field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entropy/sequence_codes.h"

namespace drux {

inline constexpr unsigned kMaxSeqTableLog = 9;

struct SeqSymbol {
  std::uint16_t nextState;       // baseline of the next state
  std::uint8_t nbAdditionalBits; // extra bits of the code's value
  std::uint8_t nbBits;           // bits read to move the state
  std::uint32_t baseValue;       // the code's value baseline
};

struct SeqTable {
  std::uint32_t tableLog;  // 0 for an RLE table (one cell, no bits per symbol)
  std::uint32_t fastMode;  // 1 when no symbol's count reaches half the table
  SeqSymbol cells[1u << kMaxSeqTableLog];
};

inline constexpr std::size_t kSeqBuildWorkspaceSize = 2 * (kMaxML + 1) + (1u << kMaxSeqTableLog) + 8;

// Builds the table; cannot fail (the callers bound maxSV and tableLog first).
void DRUX_buildFSETable(SeqTable* dt, const std::int16_t* normalizedCounter, unsigned maxSV,
                        const std::uint32_t* baseValue, const std::uint8_t* nbAdditionalBits,
                        unsigned tableLog, void* workspace, std::size_t workspaceSize);

// One cell holding one symbol; reading it consumes no bits.
void DRUX_buildSeqRleTable(SeqTable* dt, unsigned symbol, std::uint32_t baseValue, std::uint8_t nbAdditionalBits);

// Ready-made tables of the predefined distributions; never rebuilt.
extern const SeqTable LL_defaultDTable;
extern const SeqTable OF_defaultDTable;
extern const SeqTable ML_defaultDTable;

}  // namespace drux
