// The decoding context: created once per segment, reset at the start of every frame,
// and shared by the frame layer and the block decoder. Everything block decoding needs
// lives here, so that no block allocates.
#pragma once

// The checksum's streaming state is embedded in the context, so its layout must be
// visible (the inlined hash makes it so).
#include "common/inline_xxhash.h"

#include <cstddef>
#include <cstdint>

#include "common/cpu_variants.h"
#include "entropy/huffman.h"
#include "entropy/sequence_table.h"
#include "segment_stream/decode_result.h"
#include "segment_stream/frame_format.h"

namespace drux {

inline constexpr std::uint64_t kContentSizeUnknown = ~std::uint64_t{0};
// Copies in the sequence executor may write this far past what they must, and read this
// far past the literals they use.
inline constexpr std::size_t kWildcopyOverlength = 32;
inline constexpr std::size_t kLiteralBufferSize = 64 * 1024;

struct FrameHeader {
  std::uint64_t frameContentSize;  // kContentSizeUnknown when the frame states none
  std::uint64_t windowSize;
  std::uint32_t blockSizeMax;      // min(windowSize, kBlockSizeLimit)
  std::uint32_t dictID;
  bool checksumFlag;
  std::uint32_t headerSize;
};

// Where the current block's decoded literals are stored.
enum class LiteralPlacement : std::uint8_t {
  inBlock,          // raw literals referenced in place inside the block
  inOutput,         // in the output buffer beyond the block's reach
  inLiteralBuffer,  // in the context's literalBuffer
  split,            // first part at the end of the output room, the rest in literalBuffer
};

struct DecodingContext {
  FrameHeader frameHeader;
  XXH64_state_t checksumState;

  HufDTable huffmanTable;
  bool huffmanTableValid;

  // The sequence tables in use. Each lives here whatever its mode (predefined tables are
  // copied in), so the sequence loop reaches all three from the context's one address.
  SeqTable llTable;
  SeqTable ofTable;
  SeqTable mlTable;
  bool sequenceTablesValid;

  std::uint32_t repeatOffsets[3];
  const std::uint8_t* historyStart;

  // The current block's literals.
  const std::uint8_t* literals;     // next literal to read
  const std::uint8_t* literalsEnd;  // end of the (first part of the) literals
  std::size_t literalCount;
  LiteralPlacement literalPlacement;

  bool bmi2;  // processor has BMI1 and BMI2: use the variants compiled for them

  // When set, called after each block of a frame with the frame's output so far, so that
  // a caller can hand decoded bytes on while they are still in cache. Frames do not reset it.
  void (*blockDecoded)(void* observer, const std::uint8_t* frameOutput, std::size_t written);
  void* blockObserver;

  alignas(16) std::uint8_t literalBuffer[kLiteralBufferSize + kWildcopyOverlength];
  alignas(8) std::uint8_t workspace[kHufWorkspaceSize];
};

// nullptr when memory cannot be had.
DecodingContext* createDecodingContext();
void freeDecodingContext(DecodingContext* dctx);
// Per-frame reset: tables invalid, repeat offsets 1, 4, 8, Huffman table empty.
void resetDecodingContext(DecodingContext* dctx, const std::uint8_t* historyStart);

// Test switch for the processor variant: -1 asks the processor (default), 0 forces the
// generic code, 1 forces the BMI2 code (only meaningful where the processor has it).
void setBmi2Override(int mode);

}  // namespace drux
