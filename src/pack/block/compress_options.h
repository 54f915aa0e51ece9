// The knobs of the segment compressor. Every "automatic" choice picks what costs the
// fewest bytes; the forcing values exist so that tests can make each form of the format
// appear on demand. A forced form that the data cannot take (RLE literals of two
// different bytes, a Repeat table that lacks a needed code) falls back to the automatic
// choice; CompressStats tells what was written.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "pack/block/block_parser.h"

namespace drux::pack {

enum class LiteralsChoice : std::uint8_t { automatic, raw, rle, huffman1Stream, huffman4Stream, treeless };
enum class TableModeChoice : std::uint8_t { automatic, predefined, rle, fseCompressed, repeat };
enum class BlockChoice : std::uint8_t {
  automatic,   // RLE for runs, compressed when it pays, raw otherwise
  compressed,  // compressed even when larger than the raw block
  raw,
  cycle,       // raw, RLE-or-compressed, compressed, in turn: frames mixing all three
};

struct CompressOptions {
  // Bytes per frame; 0 puts the whole input in one frame.
  std::size_t frameSize = 0;
  // Bytes per block, at most the frame's block maximum (128 KiB or the window if less).
  std::size_t blockSize = 128 * 1024;
  bool checksum = true;
  // State the content size (with the window equal to it); otherwise give a window
  // descriptor covering the frame, 1 KiB at least.
  bool contentSize = true;

  BlockChoice blocks = BlockChoice::automatic;
  LiteralsChoice literals = LiteralsChoice::automatic;
  TableModeChoice literalLengthMode = TableModeChoice::automatic;
  TableModeChoice offsetMode = TableModeChoice::automatic;
  TableModeChoice matchLengthMode = TableModeChoice::automatic;

  // Blocks may be cut in halves this many times over where separate tables pay (0: never).
  unsigned splitDepth = 0;
  // Cut where the symbols on either side cost least apart (by their entropy) instead of
  // at the middle of the content.
  bool cutByCost = false;
  // New Huffman tables for literals try every longest-code limit from this one up to
  // the format's 11 and keep the cheapest (11: only the format's).
  unsigned shortestLiteralCodeLimit = 11;

  BlockParser parser = &parseGreedyHash;
  ParserParams parserParams;

  // When set, every block adds its size here as soon as it is written, so that another
  // thread can show how far the work has come.
  std::atomic<std::uint64_t>* progress = nullptr;

  // Test only: keep Huffman and sequence tables across frames, so that treeless literals
  // and Repeat tables can appear in a frame's first block (a stream decoders refuse).
  bool keepTablesAcrossFrames = false;
};

// What the compressor wrote, for tests that must see a form actually used.
struct CompressStats {
  std::size_t frames = 0;
  std::size_t rawBlocks = 0;
  std::size_t rleBlocks = 0;
  std::size_t compressedBlocks = 0;
  // Literals sections by kind: raw, RLE, Huffman 1-stream, 4-stream, treeless (1 or 4).
  std::size_t literalsKinds[5] = {};
  // Table modes per field (literal length, offset, match length) by mode 0 to 3.
  std::size_t tableModes[3][4] = {};
  std::size_t sequences = 0;
  std::size_t maxLiteralsInBlock = 0;
  unsigned maxLiteralLengthCode = 0;
  unsigned maxMatchLengthCode = 0;
  unsigned maxOffsetCode = 0;
  // Repeat codes used: [offset code 0 or 1][literal length 0 or above 0].
  std::size_t repeatCodes[2][2] = {};
};

}  // namespace drux::pack
