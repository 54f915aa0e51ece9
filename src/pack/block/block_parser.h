// The block parser turns a block's bytes into literals and sequences. Parsers are
// plain functions behind one signature, so stronger match finders can plug in beside
// the simple one without touching the block writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/block/sequence_store.h"

namespace drux::pack {

struct ParserParams {
  unsigned hashLog = 17;       // upper bound; small frames get smaller tables
  unsigned minMatch = 4;       // shortest match worth a sequence (4 to 8)
  unsigned skipShift = 6;      // on misses, step 1 + (literals so far >> skipShift) ...
  unsigned maxSkip = 16;       // ... but never more than this, so long literal runs still
                               // meet the start of a match that follows them
};

// State a parser keeps across the blocks of one frame; reset at each frame start.
struct ParserState {
  ParserParams params;
  const std::uint8_t* frameStart = nullptr;  // matches may reach back to here, no further
  unsigned hashLog = 0;
  std::vector<std::uint32_t> hashTable;       // frame position + 1 of the last entry; 0 empty
};

void resetParser(ParserState& state, const ParserParams& params, const std::uint8_t* frameStart,
                 std::size_t frameSize);

// Parses the block [blockStart, blockEnd), which lies inside the current frame, into
// `out` (cleared first). `reps` enters as the decoder's history before the block and
// leaves as it will be after it, should the block be written compressed.
using BlockParser = void (*)(ParserState& state, const std::uint8_t* blockStart, const std::uint8_t* blockEnd,
                             RepeatOffsets& reps, SequenceStore& out);

// Single hash table, greedy, with the three repeat distances tried first at each step.
void parseGreedyHash(ParserState& state, const std::uint8_t* blockStart, const std::uint8_t* blockEnd,
                     RepeatOffsets& reps, SequenceStore& out);

// Every byte a literal, no sequences: for blocks meant to test literals alone.
void parseLiteralsOnly(ParserState& state, const std::uint8_t* blockStart, const std::uint8_t* blockEnd,
                       RepeatOffsets& reps, SequenceStore& out);

}  // namespace drux::pack
