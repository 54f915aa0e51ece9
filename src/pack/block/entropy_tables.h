// The entropy tables a decoder holds from one compressed block of a frame to the next:
// the Huffman table of the last compressed literals and the three sequence tables last
// set up. The encoder keeps the same, so that treeless literals and Repeat tables code
// exactly what the decoder will decode with.
#pragma once

#include <array>
#include <cstdint>

#include "entropy/sequence_codes.h"
#include "pack/entropy/huffman_encoder.h"

namespace drux::pack {

enum class SeqTableKind : std::uint8_t { predefined = 0, rle = 1, fseCompressed = 2 };

// A sequence table as its mode set it up: enough to rebuild its encoding table.
struct SeqTableSetup {
  SeqTableKind kind = SeqTableKind::predefined;
  unsigned rleSymbol = 0;
  unsigned maxSV = 0;
  unsigned tableLog = 0;
  std::array<std::int16_t, kMaxML + 1> norm{};
};

enum SeqField : unsigned { kLiteralLengthField = 0, kOffsetField = 1, kMatchLengthField = 2 };

struct FrameTables {
  bool huffmanValid = false;
  HufCTable huffman{};
  bool sequenceTablesValid = false;
  std::array<SeqTableSetup, 3> sequenceTables{};  // by SeqField
};

}  // namespace drux::pack
