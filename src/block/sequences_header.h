// The sequences section header: the count of sequences, the coding mode of each of the
// three sequence codes, and the table descriptions for the codes that bring new tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entropy/sequence_table.h"
#include "segment_stream/decode_result.h"
#include "segment_stream/decoding_context.h"

namespace drux {

enum class SymbolEncodingType : unsigned {
  predefined = 0,     // the ready-made table of the code's predefined distribution
  rle = 1,            // one symbol, stored in one byte; no bits per sequence
  fseCompressed = 2,  // a table description follows
  repeat = 3,         // the table last set up for this code in the frame
};

// Sets up the decoding table of one code in *table from [src, src + srcSize); a repeat
// leaves it as it is. Returns the bytes consumed, or corruptionDetected whatever the cause.
DecodeResult DRUX_buildSeqTable(SeqTable* table, SymbolEncodingType mode,
                                unsigned maxSymbolValue, unsigned maxTableLog, const std::uint8_t* src,
                                std::size_t srcSize, const std::uint32_t* baseValue,
                                const std::uint8_t* nbAdditionalBits, const SeqTable* defaultTable,
                                bool repeatAllowed, void* workspace, std::size_t workspaceSize);

// Reads the header of the sequences section [src, src + srcSize) (which runs to the end
// of the block), stores the count of sequences in *nbSeqPtr and sets the context's three
// tables. Returns the header's length (everything before the bit stream) or an error.
DecodeResult DRUX_decodeSeqHeaders(DecodingContext* dctx, int* nbSeqPtr, const std::uint8_t* src,
                                   std::size_t srcSize);

}  // namespace drux
