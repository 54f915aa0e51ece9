// Decoding a block's sequences from their backward bit stream and executing them into
// the output, followed by the literals left over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "segment_stream/decode_result.h"
#include "segment_stream/decoding_context.h"

namespace drux {

// Every variant takes the output position and the capacity left there, the bit stream
// (the block's bytes after the sequences header) and the count of sequences, reads the
// block's literals from where DRUX_decodeLiteralsBlock placed them, and returns the bytes
// written or an error. All three give the same output and the same errors.

// One sequence decoded, one executed. With split literals it runs as the split variant.
DecodeResult DRUX_decompressSequences(DecodingContext* dctx, std::uint8_t* dst, std::size_t dstCapacity,
                                      const std::uint8_t* seqStart, std::size_t seqSize, int nbSeq);

// For literals split between the output and literalBuffer (also correct for any other
// placement, where it behaves as the plain variant).
DecodeResult DRUX_decompressSequencesSplitLitBuffer(DecodingContext* dctx, std::uint8_t* dst,
                                                    std::size_t dstCapacity, const std::uint8_t* seqStart,
                                                    std::size_t seqSize, int nbSeq);

// Keeps kPrefetchDistance sequences decoded ahead of execution and prefetches their matches,
// for long histories whose far matches would miss the cache.
DecodeResult DRUX_decompressSequencesLong(DecodingContext* dctx, std::uint8_t* dst, std::size_t dstCapacity,
                                          const std::uint8_t* seqStart, std::size_t seqSize, int nbSeq);

inline constexpr int kPrefetchDistance = 8;
// Above this history (frame output so far plus the block's largest size), far matches are
// likely to miss the cache and the prefetching variant may pay off.
inline constexpr std::size_t kLongHistorySize = std::size_t{1} << 24;
inline constexpr int kLongMinSequences = 8;          // the block needs more than this many
inline constexpr unsigned kLongOffsetExtraBits = 22; // offset codes above this count as far
inline constexpr unsigned kLongOffsetMinShare = 7;   // far cells per 256 needed

enum class SequenceVariant : std::uint8_t { automatic, plain, split, prefetch };

// Test switch: forces one variant for every block (split literals still take a variant
// that can read them); automatic restores the normal choice.
void setSequenceVariantOverride(SequenceVariant variant);
// Bytes prefetched beyond each match's start.
inline constexpr std::size_t kPrefetchSpan = 64;

}  // namespace drux
