// The literals section of a compressed block: raw, RLE, Huffman-compressed or treeless
// literals, decoded once and placed where sequence execution can read them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "segment_stream/decode_result.h"
#include "segment_stream/decoding_context.h"

namespace drux {

// Decodes the literals section at the start of the block [src, src + srcSize) for a block
// whose output goes to dst (capacity dstCapacity; dst may be null). Records the literals'
// position, count, end and placement in the context. Returns the section's length or an error.
DecodeResult DRUX_decodeLiteralsBlock(DecodingContext* dctx, const std::uint8_t* src, std::size_t srcSize,
                                      std::uint8_t* dst, std::size_t dstCapacity);

// Placement rules, in the order they are tried.
// In the output: the block writes at most blockSizeMax bytes, so literals stored one
// overlength past that are out of its reach and still have an overlength after them.
inline constexpr std::size_t kLiteralsInOutputGap = kWildcopyOverlength;
inline constexpr std::size_t kLiteralsInOutputSlack = 2 * kWildcopyOverlength;
// Split: the part in the output ends one overlength before the room's end; Huffman
// literals decoded up to the room's end move up by this much to get there.
inline constexpr std::size_t kSplitLiteralsShift = kLiteralBufferSize - kWildcopyOverlength;

}  // namespace drux
