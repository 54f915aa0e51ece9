// Match finder of binary trees: the positions whose first bytes hash alike form one tree,
// ordered by the bytes that follow them. Inserting a position walks its tree from the
// root, which passes every earlier position sharing a long prefix with it, so the same
// walk that files the position also lists its matches of increasing length.
#pragma once

#include <cstdint>

#include "pack/block/block_parser.h"

namespace drux::pack {

struct TreeFinder {
  const std::uint8_t* base;      // the frame's start
  const std::uint8_t* frameEnd;  // comparisons may read up to here
  std::uint32_t* heads;          // root position of each bucket's tree (0: empty)
  std::uint32_t* links;          // two per position: the smaller and the larger subtree
  std::uint32_t linkMask;        // positions index the links modulo the table
  unsigned hashLog;
  unsigned minLength;            // shortest match worth listing
  unsigned depth;                // nodes visited per insertion at most
  std::uint32_t window;          // farthest distance a match may have
};

TreeFinder treeFinderFor(ParserState& state);

// Forgets every position filed, as at the frame's start.
void clearTree(ParserState& state);

// Files every position from state.nextToIndex up to `position` (excluded). Inside a very
// long repeat only some positions are filed: the walk of each costs as much as the
// repeat is long, and their neighbours already lead to the same data.
void fillTree(ParserState& state, const TreeFinder& finder, std::uint32_t position);

// Files `position` (which must be state.nextToIndex) and writes to `matches` the matches
// it found, lengths increasing and cut to `maxLength`; returns how many.
unsigned insertAndFind(ParserState& state, const TreeFinder& finder, std::uint32_t position,
                       std::uint32_t maxLength, FoundMatch* matches);

// How many matches insertAndFind can list at most: one per node visited.
inline unsigned maxFoundMatches(const TreeFinder& finder) { return finder.depth + 1; }

}  // namespace drux::pack
