// Writers for the frame level of a segment stream: frame headers in every form, block
// headers, raw / RLE / compressed blocks, the content checksum and skippable frames.
//
// The writers deliberately let a caller produce malformed frames (reserved bits, wrong
// sizes, nonzero dictionary IDs, any block type), because the decoder's tests are built
// from them. Everything appends to a byte vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <xxhash.h>

#include "segment_stream/frame_format.h"

namespace drux::pack {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The writers take any 21-bit Block_Size, beyond kBlockSizeLimit too.
inline constexpr std::uint32_t kMaxBlockSizeField = (1u << 21) - 1;

// Window descriptor byte: windowLog 10..41 (exponent windowLog - 10 in bits 7-3) and a
// mantissa 0..7 adding windowLog/8 steps. Values above 175 describe windows a decoder
// refuses; they are still writable.
std::uint8_t windowDescriptor(unsigned windowLog, unsigned mantissa);
// Window size a descriptor byte stands for.
std::uint64_t windowSizeOf(std::uint8_t descriptor);
// Smallest descriptor whose window holds at least windowSize bytes (windowLog >= 10).
std::uint8_t windowDescriptorFor(std::uint64_t windowSize);

struct FrameHeaderFields {
  // Content size to state; nullopt states none (only possible without singleSegment).
  std::optional<std::uint64_t> contentSize;
  // Width of Frame_Content_Size: 0, 1, 2, 4 or 8; nullopt picks the smallest that fits.
  // Width 1 requires singleSegment; width 0 requires no contentSize or singleSegment off.
  // The 2-byte form stores contentSize - 256.
  std::optional<unsigned> contentSizeBytes;
  bool singleSegment = false;
  // Window descriptor byte, written when singleSegment is off; nullopt derives it from
  // contentSize (or a 1 MiB window when the size is unknown).
  std::optional<std::uint8_t> windowDescriptorByte;
  std::uint32_t dictID = 0;
  // Width of Dictionary_ID: 0, 1, 2 or 4; nullopt picks 0 for dictID 0, else the smallest.
  std::optional<unsigned> dictIDBytes;
  bool checksum = false;
  bool reservedBit = false;  // must be 0 in a valid frame
  bool unusedBit = false;    // ignored by decoders
  std::uint32_t magic = kFrameMagic;
};

// Appends a frame header; returns its size. Aborts on field/width combinations that
// cannot be expressed (for example an 8-bit width for a 300-byte size).
std::size_t writeFrameHeader(Bytes& out, const FrameHeaderFields& fields);

// Block header: bit 0 last, bits 2-1 type, bits 23-3 size.
void writeBlockHeader(Bytes& out, bool last, BlockType type, std::uint32_t blockSize);
void writeRawBlock(Bytes& out, ByteView content, bool last);
void writeRleBlock(Bytes& out, std::uint8_t byte, std::uint32_t count, bool last);
// A compressed block whose content (the block body) is given as it is.
void writeCompressedBlock(Bytes& out, ByteView content, bool last);

// Low 32 bits of the 64-bit hash (seed 0) of a frame's decoded bytes.
std::uint32_t contentChecksum(ByteView decoded);
void writeChecksum(Bytes& out, std::uint32_t checksum);

// Skippable frame: magic 0x184D2A50 + magicNibble (0..15), Frame_Size, user bytes.
void writeSkippableFrame(Bytes& out, unsigned magicNibble, ByteView userBytes);
// Only the 8-byte skippable header, with any Frame_Size (for frames that lie about it).
void writeSkippableHeader(Bytes& out, unsigned magicNibble, std::uint32_t frameSize);

void writeLE16(Bytes& out, std::uint16_t value);
void writeLE24(Bytes& out, std::uint32_t value);
void writeLE32(Bytes& out, std::uint32_t value);
void writeLE64(Bytes& out, std::uint64_t value);

// Builds one frame block by block, keeping the running checksum of the decoded bytes and
// setting the last-block flag on the final block when the frame is finished.
class FrameBuilder {
 public:
  // Writes the header at the end of out immediately.
  FrameBuilder(Bytes& out, const FrameHeaderFields& fields);
  ~FrameBuilder();
  FrameBuilder(const FrameBuilder&) = delete;
  FrameBuilder& operator=(const FrameBuilder&) = delete;

  void addRawBlock(ByteView content);
  void addRleBlock(std::uint8_t byte, std::uint32_t count);
  // decoded: the bytes the block decodes to, for the checksum.
  void addCompressedBlock(ByteView content, ByteView decoded);
  // Any block header with any stored content; decoded feeds the checksum.
  void addBlock(BlockType type, std::uint32_t blockSizeField, ByteView stored, ByteView decoded);

  // A compressed block whose body the caller appends to the returned stream itself,
  // which spares copying it there: beginCompressedBlock leaves room for the header,
  // endCompressedBlock writes it for what was appended since, and dropCompressedBlock
  // takes room and body back out (for a block stored another way after all).
  Bytes& beginCompressedBlock();
  std::size_t openBodySize() const;
  void endCompressedBlock(ByteView decoded);
  void dropCompressedBlock();

  // How many bytes at the front of the stream no later call changes: everything before
  // the latest block, whose header takes the last-block flag when the frame finishes.
  // Between blocks only.
  std::size_t settledSize() const;
  // Takes the first n settled bytes out of the stream, once they are written elsewhere,
  // so that the stream holds the frame's end only.
  void dropSettled(std::size_t n);

  // Marks the latest block as last (unless markLast is false, for frames missing it) and
  // appends the checksum when the header asked for one. An empty frame gets one empty
  // last raw block first. Returns the checksum written (0 when none).
  std::uint32_t finish(bool markLast = true);
  std::uint64_t decodedSize() const { return decodedSize_; }

 private:
  Bytes& out_;
  bool checksum_;
  std::optional<std::size_t> lastBlockHeaderAt_;
  std::uint64_t decodedSize_ = 0;
  XXH64_state_t* hash_;
  bool finished_ = false;
  std::optional<std::size_t> openBlockAt_;  // header of the block begun and not yet ended
};

struct PlainFrameOptions {
  std::uint32_t blockSize = kBlockSizeLimit;  // content is split into blocks of this size
  bool checksum = true;
  bool stateContentSize = true;
  bool useRle = true;  // blocks made of one repeated byte become RLE blocks
};

// A whole frame of raw and RLE blocks holding content.
void writePlainFrame(Bytes& out, ByteView content, const PlainFrameOptions& options = {});

}  // namespace drux::pack
