// Huffman coding of literals: length-limited canonical codes built from counts, the
// tree description (weights stated directly or FSE-compressed), and one- or
// four-stream encoders over backward bit streams.
#pragma once

#include <cstddef>
#include <cstdint>

#include "segment_stream/decode_result.h"

namespace drux::pack {

inline constexpr unsigned kHufMaxSymbolValue = 255;
// Codes are kept to 11 bits: the decoder's fast loop runs at that table log.
inline constexpr unsigned kHufMaxCodeLength = 11;
// Directly stated weights take 4 bits each; at most 128 of them can be stated.
inline constexpr unsigned kHufMaxDirectWeights = 128;
// Compressed weights use an FSE table of at most this log.
inline constexpr unsigned kHufWeightsMaxTableLog = 6;
// Four streams: three 16-bit stream sizes before the streams.
inline constexpr std::size_t kHufJumpTableSize = 6;
// Four streams carry at least this many literals (the literals section refuses fewer).
inline constexpr std::size_t kHufMin4StreamsSize = 6;
// The longest tree description: a header byte and at most 127 bytes after it.
inline constexpr std::size_t kHufMaxDescriptionSize = 128;

struct HufCElt {
  std::uint16_t code;   // written in nbBits bits
  std::uint8_t nbBits;  // 0: the symbol has no code
};

struct HufCTable {
  unsigned tableLog;  // longest code length
  unsigned maxSV;     // largest symbol with a code
  HufCElt elts[kHufMaxSymbolValue + 1];
};

// Builds a complete canonical code for counts[0..maxSV] with code lengths at most
// maxCodeLength (1 to 11). Returns the table log (the longest length) or an error:
// generic when fewer than two symbols occur, parameterOutOfBound for a bad limit.
DecodeResult hufBuildCTable(HufCTable* ct, const unsigned* counts, unsigned maxSV, unsigned maxCodeLength);

// The tables of every limit from `shortest` to `longest` at once, for about the work of
// the longest alone: tables[k] has codes of at most shortest + k bits, or a tableLog of 0
// where that limit is too short for the symbols present. Returns the longest limit's
// table log, or the errors of hufBuildCTable.
DecodeResult hufBuildCTables(HufCTable* tables, const unsigned* counts, unsigned maxSV, unsigned shortest,
                             unsigned longest);

// Weight of each symbol 0..ct->maxSV: tableLog + 1 - code length, 0 for no code.
void hufWeights(std::uint8_t* weights, const HufCTable* ct);

// Writes the tree description, whichever of direct or FSE-compressed weights is
// shorter (direct on a tie). Returns its length or an error: dstSizeTooSmall, or
// generic when neither form fits (more than 128 stated weights whose compressed form
// exceeds 127 bytes).
DecodeResult hufWriteCTable(void* dst, std::size_t dstCapacity, const HufCTable* ct);

// Bits of coding counts[0..maxSV] with the table; UINT64_MAX when a symbol present has
// no code (the table cannot be reused for these literals).
std::uint64_t hufEstimateBits(const HufCTable* ct, const unsigned* counts, unsigned maxSV);

// Bytes of the streams alone (rounded up, with one marker bit per stream and the jump
// table when fourStreams); UINT64_MAX as above.
std::uint64_t hufEstimateStreamsSize(const HufCTable* ct, const unsigned* counts, unsigned maxSV, bool fourStreams);

// Codes src with an existing table (every byte must have a code). One stream: one
// backward bit stream. Four streams: jump table, then streams 1 to 3 of (n + 3) / 4
// symbols each and stream 4 with the rest, for n of 6 or more. Return the size or an
// error (dstSizeTooSmall, srcSizeWrong for fewer than 6 literals in four streams,
// generic for a byte without a code or a stream over 65535 bytes).
DecodeResult hufCompress1XUsingCTable(void* dst, std::size_t dstCapacity, const void* src, std::size_t srcSize,
                                      const HufCTable* ct);
DecodeResult hufCompress4XUsingCTable(void* dst, std::size_t dstCapacity, const void* src, std::size_t srcSize,
                                      const HufCTable* ct);

// Room hufCompressCoveredLiterals needs for srcSize literals: every code at the longest
// length, and a word past each stream's end for its whole-word stores.
inline constexpr std::size_t hufCoveredLiteralsBound(std::size_t srcSize) {
  return kHufJumpTableSize + 4 * 16 + srcSize * kHufMaxCodeLength / 8;
}

// As hufCompress1XUsingCTable or hufCompress4XUsingCTable, for src whose every byte has a
// code in ct (as hufEstimateBits tells) and dst of at least hufCoveredLiteralsBound(srcSize)
// bytes: nothing is tested per symbol or per flush. Returns the size or an error
// (dstSizeTooSmall for less room, srcSizeWrong for fewer than 6 literals in four
// streams, generic for a stream over 65535 bytes).
DecodeResult hufCompressCoveredLiterals(void* dst, std::size_t dstCapacity, const void* src, std::size_t srcSize,
                                        const HufCTable* ct, bool fourStreams);

// Builds a table for src, writes its description and the streams after it. On success
// *ct holds the table (for later treeless literals). Returns the total size or an error
// as above.
DecodeResult hufCompress(void* dst, std::size_t dstCapacity, const void* src, std::size_t srcSize, bool fourStreams,
                         HufCTable* ct);

}  // namespace drux::pack
