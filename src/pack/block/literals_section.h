// The literals section of a compressed block: raw, RLE, Huffman-coded with a new table
// (one or four streams) or treeless (streams coded with the frame's current table).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/block/compress_options.h"
#include "pack/block/entropy_tables.h"

namespace drux::pack {

enum class LiteralsKind : std::uint8_t { raw = 0, rle = 1, huffman1Stream = 2, huffman4Stream = 3, treeless = 4 };

// Header sizes by form: raw and RLE take 1, 2 or 3 bytes by count; compressed and
// treeless 3 bytes for one stream or four streams of up to 1023, then 4 and 5 bytes.
inline constexpr std::size_t kMaxSmallLiteralsSize = 1023;  // 10-bit sizes
std::size_t rawLiteralsHeaderSize(std::size_t count);
std::size_t compressedLiteralsHeaderSize(std::size_t regenerated, std::size_t compressed, bool fourStreams);

// Appends the cheapest literals section of `literals` allowed by `choice`, updating the
// Huffman state in `tables` as the decoder will. A new Huffman table is built with each
// longest-code limit from `shortestCodeLimit` up to the format's, and the one whose
// description and streams cost least is kept. Returns the kind written.
LiteralsKind writeLiteralsSection(std::vector<std::uint8_t>& out, const std::uint8_t* literals, std::size_t count,
                                  LiteralsChoice choice, FrameTables& tables,
                                  unsigned shortestCodeLimit = kHufMaxCodeLength);

}  // namespace drux::pack
