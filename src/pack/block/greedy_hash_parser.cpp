#include <algorithm>
#include <cstdint>

#include "pack/block/block_parser.h"
#include "pack/block/huge_pages.h"
#include "pack/block/match_length.h"

namespace drux::pack {
namespace {

constexpr unsigned kMinHashLog = 10;
constexpr unsigned kHashedBytes = 4;

// Fills `table` with `size` zeros. A table that must grow is given up first, so that
// it is not copied into its new place.
void assignTable(ParserState::Table& table, std::size_t size) {
  if (table.capacity() < size) ParserState::Table().swap(table);
  table.assign(size, 0);
}

// Gives `table` `size` entries without clearing them.
void sizeTable(ParserState::Table& table, std::size_t size) {
  if (table.capacity() < size) ParserState::Table().swap(table);
  table.resize(size);
}

}  // namespace

void resetParser(ParserState& state, const ParserParams& params, const std::uint8_t* frameStart,
                 std::size_t frameSize) {
  state.params = params;
  state.frameStart = frameStart;
  state.frameEnd = frameStart + frameSize;
  unsigned log = kMinHashLog;
  while (log < params.hashLog && (std::size_t{1} << log) < frameSize) ++log;
  state.hashLog = log;
  assignTable(state.hashTable, std::size_t{1} << log);
  // Tables never need to be larger than the frame: a bigger one only costs clearing.
  const auto fitted = [&](unsigned wanted) {
    unsigned l = kMinHashLog;
    while (l < wanted && (std::size_t{1} << l) < frameSize) ++l;
    return wanted == 0 ? 0u : l;
  };
  state.longHashLog = fitted(params.longHashLog);
  // Two words per slot, so that a parser may keep a check value beside each position.
  assignTable(state.longHashTable, state.longHashLog == 0 ? 0 : std::size_t{2} << state.longHashLog);
  state.chainLog = fitted(params.chainLog);
  const std::size_t linksPerPosition = params.binaryTree ? 2 : 1;
  const std::size_t links = state.chainLog == 0 ? 0 : linksPerPosition << state.chainLog;
  // A binary tree writes both links of a position as it files it, and a walk follows
  // links only to positions filed since the heads were cleared: its links need no
  // clearing, and a frame touches only the pages of the positions it has (the table is
  // rounded up to a power of two), the fresh ones cleared by the system.
  if (params.binaryTree) {
    sizeTable(state.chainTable, links);
  } else {
    assignTable(state.chainTable, links);
  }
  state.optimal.prices.valid = false;
  state.maxDistance = params.windowLog == 0 || params.windowLog >= 32 ? UINT32_MAX : (1u << params.windowLog);
  state.nextToIndex = 0;
  state.positionBits = 1;
  while (state.positionBits < 32 && (std::size_t{1} << state.positionBits) < frameSize) ++state.positionBits;
}

void parseGreedyHash(ParserState& state, const std::uint8_t* blockStart, const std::uint8_t* blockEnd,
                     RepeatOffsets& reps, SequenceStore& out) {
  out.literals.clear();
  out.sequences.clear();
  const std::uint8_t* const base = state.frameStart;
  const unsigned hashLog = state.hashLog;
  std::uint32_t* const table = state.hashTable.data();
  const std::uint32_t minMatch = std::clamp(state.params.minMatch, 4u, 8u);
  const auto insert = [&](const std::uint8_t* p) {
    table[hash4(p, hashLog)] = static_cast<std::uint32_t>(p - base) + 1;
  };

  const std::uint8_t* anchor = blockStart;
  const std::uint8_t* ip = blockStart;
  while (ip + kHashedBytes <= blockEnd) {
    const auto litLength = static_cast<std::uint32_t>(ip - anchor);
    const auto reach = static_cast<std::uint32_t>(ip - base);
    std::uint32_t bestLength = 0;
    std::uint32_t bestDistance = 0;
    for (const std::uint32_t distance : reps) {
      if (distance == 0 || distance > reach) continue;
      const std::uint32_t length = forwardMatchLength(ip, ip - distance, blockEnd);
      if (length > bestLength) {
        bestLength = length;
        bestDistance = distance;
      }
    }
    const std::uint32_t hash = hash4(ip, hashLog);
    const std::uint32_t candidate = table[hash];
    table[hash] = reach + 1;
    if (candidate != 0) {
      const std::uint8_t* match = base + (candidate - 1);
      // A repeat distance costs a few bits; a new one must beat it by more than a byte.
      if (read32(match) == read32(ip)) {
        const std::uint32_t length = forwardMatchLength(ip, match, blockEnd);
        if (length > bestLength + 1) {
          bestLength = length;
          bestDistance = static_cast<std::uint32_t>(ip - match);
        }
      }
    }
    if (bestLength < minMatch) {
      ip += 1 + std::min(litLength >> state.params.skipShift, state.params.maxSkip);
      continue;
    }
    storeSequence(out, reps, anchor, litLength, bestDistance, bestLength);
    const std::uint8_t* const matchEnd = ip + bestLength;
    // Index a couple of positions inside the match so that its tail can be found again.
    if (ip + 2 + kHashedBytes <= blockEnd) insert(ip + 2);
    if (matchEnd - 2 > ip + 2 && matchEnd - 2 + kHashedBytes <= blockEnd) insert(matchEnd - 2);
    ip = matchEnd;
    anchor = ip;
  }
  storeLastLiterals(out, anchor, static_cast<std::size_t>(blockEnd - anchor));
}

void parseLiteralsOnly(ParserState&, const std::uint8_t* blockStart, const std::uint8_t* blockEnd, RepeatOffsets&,
                       SequenceStore& out) {
  out.literals.assign(blockStart, blockEnd);
  out.sequences.clear();
}

}  // namespace drux::pack
