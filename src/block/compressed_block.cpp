#include "block/compressed_block.h"

namespace drux {

// Placeholder until the block decoder lands: every compressed block fails the frame.
DecodeResult DRUX_decompressBlock_internal(DecodingContext*, std::uint8_t*, std::size_t, const std::uint8_t*,
                                           std::size_t) {
  return makeError(ErrorCode::corruptionDetected);
}

}  // namespace drux
