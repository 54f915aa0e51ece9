// The block parser turns a block's bytes into literals and sequences. Parsers are
// plain functions behind one signature, so stronger match finders can plug in beside
// the simple one without touching the block writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/block/huge_pages.h"
#include "pack/block/optimal_workspace.h"
#include "pack/block/sequence_store.h"

namespace drux::pack {

// How fast the search steps over a run of literals, unless a level says otherwise.
inline constexpr unsigned kDefaultSkipShift = 6;
inline constexpr unsigned kDefaultMaxSkip = 16;

struct ParserParams {
  unsigned hashLog = 17;       // upper bound; small frames get smaller tables
  unsigned minMatch = 4;       // shortest match worth a sequence (4 to 8)
  unsigned skipShift = kDefaultSkipShift;  // on misses, step 1 + (literals so far >> skipShift) ...
  unsigned maxSkip = kDefaultMaxSkip;      // ... but never more than this, so long literal runs
                                           // still meet the start of a match that follows them
  unsigned longHashLog = 0;    // double hash: table of 8-byte hashes (0: none)
  unsigned chainLog = 0;       // hash chains or binary tree: links per position (0: none)
  unsigned searchDepth = 0;    // candidates tried per position by chains and trees
  unsigned lazyDepth = 0;      // positions a found match may be deferred for a longer one
  unsigned windowLog = 0;      // farthest match distance is 2^windowLog (0: the whole frame)
  unsigned targetLength = 0;   // a match this long ends the search at once
  // Chains: only one position in 2^longSparseLog, chosen by its content, enters and
  // looks up the long table, so that repeats far back cost few cache misses to find.
  unsigned longSparseLog = 0;
  // Chains: inside long matches only one position in insertStep is indexed (1: all).
  unsigned insertStep = 1;
  // Two links per position: a binary tree of the positions in each hash bucket, sorted
  // by the bytes that follow them, instead of a chain.
  bool binaryTree = false;
  // Optimal parser: parse a frame's first block twice, the second time with prices
  // learnt from the first, rather than with guessed ones.
  bool reparseFirstBlock = false;
  // Optimal parser: parse every block this many more times, each pass priced by the
  // statistics of the one before it, on the matches the first pass found in the trees.
  unsigned extraPasses = 0;
  // Optimal parser: also offer a match, up to six literals and a repeat of its distance
  // as one step, in the last pass over each block (the passes before it only gather
  // statistics).
  bool gapSteps = false;
};

// State a parser keeps across the blocks of one frame; reset at each frame start.
struct ParserState {
  ParserParams params;
  const std::uint8_t* frameStart = nullptr;  // matches may reach back to here, no further
  const std::uint8_t* frameEnd = nullptr;    // every byte up to here may be read
  unsigned hashLog = 0;
  // On huge pages from 256 KiB on (HugePageAllocator).
  using Table = std::vector<std::uint32_t, HugePageAllocator<std::uint32_t>>;
  Table hashTable;       // frame position + 1 of the last entry; 0 empty
  Table longHashTable;   // double hash: frame positions by 8-byte hash
  Table chainTable;      // chains and trees: links by position
  std::uint32_t maxDistance = 0;              // farthest distance a match may have
  std::uint32_t nextToIndex = 0;              // frame position the tables are filled up to
  unsigned positionBits = 32;                 // bits that hold any position in the frame
  unsigned longHashLog = 0;
  unsigned chainLog = 0;
  OptimalWorkspace optimal;
};

void resetParser(ParserState& state, const ParserParams& params, const std::uint8_t* frameStart,
                 std::size_t frameSize);

// Whether every byte of the frame is within a match's reach of every later one, so that a
// finder needs no distance test.
inline bool windowCoversFrame(const ParserState& state) {
  return state.maxDistance >= static_cast<std::size_t>(state.frameEnd - state.frameStart);
}

// Parses the block [blockStart, blockEnd), which lies inside the current frame, into
// `out` (cleared first). `reps` enters as the decoder's history before the block and
// leaves as it will be after it, should the block be written compressed.
using BlockParser = void (*)(ParserState& state, const std::uint8_t* blockStart, const std::uint8_t* blockEnd,
                             RepeatOffsets& reps, SequenceStore& out);

// Single hash table, greedy, with the three repeat distances tried first at each step.
void parseGreedyHash(ParserState& state, const std::uint8_t* blockStart, const std::uint8_t* blockEnd,
                     RepeatOffsets& reps, SequenceStore& out);

// Two hash tables, of 8-byte and 5-byte prefixes; the long one is tried first, the short
// one backed by a long look one byte further; repeat distance checks and a step that
// grows over long literal runs. The fastest levels.
void parseDoubleHash(ParserState& state, const std::uint8_t* blockStart, const std::uint8_t* blockEnd,
                     RepeatOffsets& reps, SequenceStore& out);

// Hash chains over every position, searched searchDepth deep, with lazy matching over
// lazyDepth positions and, when longHashLog is set, a table of 8-byte prefixes that
// reaches across the whole window. Mid and high levels.
void parseHashChain(ParserState& state, const std::uint8_t* blockStart, const std::uint8_t* blockEnd,
                    RepeatOffsets& reps, SequenceStore& out);

// Two tables, of 8-byte prefixes (one position per slot) and of 4-byte prefixes (the
// two most recent per bucket), with the two most recent repeat distances; a short match
// is weighed against one found a byte later. The default.
void parseFastLazy(ParserState& state, const std::uint8_t* blockStart, const std::uint8_t* blockEnd,
                   RepeatOffsets& reps, SequenceStore& out);

// Binary trees over every position of the window, and a dynamic program choosing the
// cheapest path of literals, matches and repeat codes at prices learnt from the
// previous block. The smallest output; the strong levels.
void parseOptimal(ParserState& state, const std::uint8_t* blockStart, const std::uint8_t* blockEnd,
                  RepeatOffsets& reps, SequenceStore& out);

// Every byte a literal, no sequences: for blocks meant to test literals alone.
void parseLiteralsOnly(ParserState& state, const std::uint8_t* blockStart, const std::uint8_t* blockEnd,
                       RepeatOffsets& reps, SequenceStore& out);

}  // namespace drux::pack
