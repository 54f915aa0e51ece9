// Decoding of one compressed block: literals section, sequences section, execution.
#pragma once

#include <cstddef>
#include <cstdint>

#include "segment_stream/decode_result.h"
#include "segment_stream/decoding_context.h"

namespace drux {

// Decodes the compressed block [src, src + srcSize) into dst (capacity dstCapacity;
// dst may be null). Returns the bytes written or an error.
DecodeResult DRUX_decompressBlock_internal(DecodingContext* dctx, std::uint8_t* dst, std::size_t dstCapacity,
                                           const std::uint8_t* src, std::size_t srcSize);

}  // namespace drux
