/*
 * Appends the frame-level pieces of a segment stream to a byte vector, integers in little-endian
 * order. The free functions keep no state, so whoever calls them supplies the order of the pieces;
 * FrameBuilder supplies it for one frame. The builder writes the header at once and each block
 * with the last-block flag clear, remembers where the latest block header lies, and sets the flag
 * there in finish. Decoded bytes are hashed as blocks arrive, so the checksum needs no second
 * pass. Requests that fail a require end the process instead of returning an error.
 */
#include "pack/frame/frame_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/little_endian.h"

namespace drux::pack {

namespace {

// Fixture builders must fail loudly on impossible requests in every build type, so this
// is not an assert.
void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "frame writer: %s\n", what);
  std::abort();
}

constexpr std::uint64_t kDefaultWindowSize = 1u << 20;
// (31 - 10) << 3 | 7 = 175, the upper end of the search in windowDescriptorFor.
constexpr std::uint8_t kLargestValidWindowDescriptor = 175;  // windowLog 31, mantissa 7

// An explicit width wins here and is checked later, by contentSizeFlag and writeFrameHeader.
// Otherwise a size of 200 takes 1 byte in a single-segment frame but 4 bytes elsewhere, because
// the 1-byte form is not available there and the 2-byte form starts at 256.
unsigned contentSizeWidth(const FrameHeaderFields& f) {
  if (f.contentSizeBytes) return *f.contentSizeBytes;
  if (!f.contentSize) return 0;
  const std::uint64_t size = *f.contentSize;
  if (f.singleSegment && size <= 0xFF) return 1;
  // The first comparison keeps the unsigned subtraction from wrapping for small sizes. The 2-byte
  // form thus covers 256 to 65791.
  if (size >= kTwoByteContentSizeBase && size - kTwoByteContentSizeBase <= 0xFFFF) return 2;
  if (size <= 0xFFFFFFFFu) return 4;
  return 8;
}

unsigned dictIDWidth(const FrameHeaderFields& f) {
  if (f.dictIDBytes) return *f.dictIDBytes;
  if (f.dictID == 0) return 0;
  if (f.dictID <= 0xFF) return 1;
  if (f.dictID <= 0xFFFF) return 2;
  return 4;
}

// Flag 0 stands for two widths, and the single-segment bit tells them apart: 1 byte when it is
// set, no field when it is clear. The two checks keep a header from meaning the other one.
unsigned contentSizeFlag(unsigned width, bool singleSegment) {
  switch (width) {
    case 0:
      require(!singleSegment, "a single-segment frame always states its size");
      return 0;
    case 1:
      require(singleSegment, "the 1-byte size exists only in single-segment frames");
      return 0;
    case 2:
      return 1;
    case 4:
      return 2;
    case 8:
      return 3;
  }
  // The call aborts, but its signature does not say so, hence the return after it.
  require(false, "content size width must be 0, 1, 2, 4 or 8");
  return 0;
}

unsigned dictIDFlag(unsigned width) {
  switch (width) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return 2;
    case 4:
      return 3;
  }
  require(false, "dictionary ID width must be 0, 1, 2 or 4");
  return 0;
}

// The low `width` bytes of value, little-endian: the first bytes of its 8-byte form.
void writeLE(Bytes& out, std::uint64_t value, unsigned width) {
  // Width may be 0 to 8. Width 0 appends nothing, which is how writeFrameHeader leaves out an
  // absent dictionary ID or content size.
  std::uint8_t bytes[sizeof value];
  storeLE64(bytes, value);
  out.insert(out.end(), bytes, bytes + width);
}

}  // namespace

void writeLE16(Bytes& out, std::uint16_t value) { writeLE(out, value, 2); }
// Bits 24 and up are dropped; blockHeader keeps its result below them by limiting the size to 21
// bits.
void writeLE24(Bytes& out, std::uint32_t value) { writeLE(out, value, 3); }
void writeLE32(Bytes& out, std::uint32_t value) { writeLE(out, value, 4); }
void writeLE64(Bytes& out, std::uint64_t value) { writeLE(out, value, 8); }

// Window log 20 with mantissa 3 gives 10 << 3 | 3 = 83. The lower bound is tested first so that
// the subtraction cannot wrap.
std::uint8_t windowDescriptor(unsigned windowLog, unsigned mantissa) {
  require(windowLog >= kWindowLogMin && windowLog - kWindowLogMin < 32 && mantissa < 8,
          "window log must be 10..41 and mantissa 0..7");
  return static_cast<std::uint8_t>(((windowLog - kWindowLogMin) << 3) | mantissa);
}

// Inverse of windowDescriptor: 83 gives window log 20, so 1048576 plus 3 steps of 131072, or
// 1441792. The base is 64 bits wide because the log can reach 41.
std::uint64_t windowSizeOf(std::uint8_t descriptor) {
  const unsigned windowLog = kWindowLogMin + (descriptor >> 3);
  const std::uint64_t base = std::uint64_t{1} << windowLog;
  return base + (base / 8) * (descriptor & 7u);
}

// For 1000000 bytes, descriptor 79 holds only 983040, so the result is 80, a window of 1048576. A
// size of 0 gives descriptor 0.
std::uint8_t windowDescriptorFor(std::uint64_t windowSize) {
  // Window sizes grow with the descriptor's value, so the first that fits is the smallest.
  for (unsigned d = 0; d <= kLargestValidWindowDescriptor; ++d) {
    if (windowSizeOf(static_cast<std::uint8_t>(d)) >= windowSize) return static_cast<std::uint8_t>(d);
  }
  // Reached for sizes above 4026531840, the window of descriptor 175; the result is capped there.
  return kLargestValidWindowDescriptor;
}

// Both widths are settled first because the descriptor byte that encodes them precedes the fields.
// The fields then follow in fixed order: window, dictionary ID, content size.
std::size_t writeFrameHeader(Bytes& out, const FrameHeaderFields& f) {
  const std::size_t start = out.size();
  const unsigned fcsWidth = contentSizeWidth(f);
  const unsigned didWidth = dictIDWidth(f);
  require(fcsWidth != 0 || !f.contentSize || f.contentSizeBytes, "content size needs a width");

  // With a checksum and a stated size of 1000 in a frame that is not single-segment, the width is
  // 2, so the descriptor is 1 << 6 | 1 << 2 = 0x44 and the size field holds 744.
  unsigned descriptor = contentSizeFlag(fcsWidth, f.singleSegment) << 6;
  descriptor |= (f.singleSegment ? 1u : 0u) << 5;
  descriptor |= (f.unusedBit ? 1u : 0u) << 4;
  descriptor |= (f.reservedBit ? 1u : 0u) << 3;
  descriptor |= (f.checksum ? 1u : 0u) << 2;
  descriptor |= dictIDFlag(didWidth);

  writeLE32(out, f.magic);
  out.push_back(static_cast<std::uint8_t>(descriptor));
  // A single-segment frame has no window byte, so windowDescriptorByte is ignored for it.
  if (!f.singleSegment) {
    std::uint8_t window = 0;
    if (f.windowDescriptorByte) {
      window = *f.windowDescriptorByte;
    } else {
      const std::uint64_t wanted = f.contentSize ? *f.contentSize : kDefaultWindowSize;
      window = windowDescriptorFor(wanted);
    }
    out.push_back(window);
  }
  writeLE(out, f.dictID, didWidth);

  // A forced width without a content size writes zeros, except width 2, which cannot express 0 and
  // aborts below.
  const std::uint64_t size = f.contentSize.value_or(0);
  if (fcsWidth == 2) {
    require(size >= kTwoByteContentSizeBase && size - kTwoByteContentSizeBase <= 0xFFFF,
            "the 2-byte size stores size - 256");
    writeLE16(out, static_cast<std::uint16_t>(size - kTwoByteContentSizeBase));
  } else {
    // Width 8 is tested first because shifting a 64-bit value by 64 is undefined. Width 0 shifts
    // by nothing, so it passes only for size 0.
    require(fcsWidth == 8 || size >> (8 * fcsWidth) == 0, "content size does not fit its width");
    writeLE(out, size, fcsWidth);
  }
  return out.size() - start;
}

namespace {

// Type value 2, size 100 and the last flag give 1 | 4 | 800 = 805. The size arrives as size_t so
// that it is checked before it is narrowed.
std::uint32_t blockHeader(bool last, BlockType type, std::size_t blockSize) {
  require(blockSize <= kMaxBlockSizeField, "block size does not fit 21 bits");
  return (last ? 1u : 0u) | (static_cast<std::uint32_t>(type) << 1) | (static_cast<std::uint32_t>(blockSize) << 3);
}

}  // namespace

void writeBlockHeader(Bytes& out, bool last, BlockType type, std::uint32_t blockSize) {
  writeLE24(out, blockHeader(last, type, blockSize));
}

void writeRawBlock(Bytes& out, ByteView content, bool last) {
  writeBlockHeader(out, last, BlockType::raw, static_cast<std::uint32_t>(content.size()));
  out.insert(out.end(), content.begin(), content.end());
}

// The size field holds the repeat count, while a single byte is stored whatever the count.
void writeRleBlock(Bytes& out, std::uint8_t byte, std::uint32_t count, bool last) {
  writeBlockHeader(out, last, BlockType::rle, count);
  out.push_back(byte);
}

void writeCompressedBlock(Bytes& out, ByteView content, bool last) {
  writeBlockHeader(out, last, BlockType::compressed, static_cast<std::uint32_t>(content.size()));
  out.insert(out.end(), content.begin(), content.end());
}

// One-shot counterpart of the builder's running hash; both use seed 0 and keep the low 32 bits, so
// they agree on the same bytes.
std::uint32_t contentChecksum(ByteView decoded) {
  return static_cast<std::uint32_t>(XXH64(decoded.data(), decoded.size(), 0));
}

void writeChecksum(Bytes& out, std::uint32_t checksum) { writeLE32(out, checksum); }

void writeSkippableHeader(Bytes& out, unsigned magicNibble, std::uint32_t frameSize) {
  require(magicNibble < 16, "skippable magic nibble must be 0..15");
  writeLE32(out, kSkippableMagicBase + magicNibble);
  writeLE32(out, frameSize);
}

void writeSkippableFrame(Bytes& out, unsigned magicNibble, ByteView userBytes) {
  writeSkippableHeader(out, magicNibble, static_cast<std::uint32_t>(userBytes.size()));
  out.insert(out.end(), userBytes.begin(), userBytes.end());
}

// FrameBuilder ---------------------------------------------------------------------------

FrameBuilder::FrameBuilder(Bytes& out, const FrameHeaderFields& fields)
    : out_(out), checksum_(fields.checksum), hash_(XXH64_createState()) {
  // The state exists even for frames without a checksum, because every added block feeds it.
  require(hash_ != nullptr, "no memory for the hash state");
  XXH64_reset(hash_, 0);
  writeFrameHeader(out_, fields);
}

// Destruction does not finish the frame: without a call to finish, the last-block flag and
// checksum are missing.
FrameBuilder::~FrameBuilder() {
  XXH64_freeState(hash_);
}

// Neither view may point into out_, since appending can reallocate it. The size field is written
// as given and need not match stored.
void FrameBuilder::addBlock(BlockType type, std::uint32_t blockSizeField, ByteView stored, ByteView decoded) {
  require(!finished_ && !openBlockAt_, "a block is open or the frame finished");
  lastBlockHeaderAt_ = out_.size();
  writeBlockHeader(out_, false, type, blockSizeField);
  out_.insert(out_.end(), stored.begin(), stored.end());
  XXH64_update(hash_, decoded.data(), decoded.size());
  decodedSize_ += decoded.size();
}

Bytes& FrameBuilder::beginCompressedBlock() {
  require(!finished_ && !openBlockAt_, "a block is open or the frame finished");
  openBlockAt_ = out_.size();
  // Placeholder for the header, whose size field is known only once the body is complete.
  out_.resize(out_.size() + kBlockHeaderSize);
  return out_;
}

std::size_t FrameBuilder::openBodySize() const {
  require(openBlockAt_.has_value(), "no block open");
  return out_.size() - *openBlockAt_ - kBlockHeaderSize;
}

void FrameBuilder::endCompressedBlock(ByteView decoded) {
  storeLE24(out_.data() + *openBlockAt_, blockHeader(false, BlockType::compressed, openBodySize()));
  // Recorded only now, so a block that is dropped instead leaves the previous one as the latest.
  lastBlockHeaderAt_ = openBlockAt_;
  openBlockAt_.reset();
  XXH64_update(hash_, decoded.data(), decoded.size());
  decodedSize_ += decoded.size();
}

void FrameBuilder::dropCompressedBlock() {
  require(openBlockAt_.has_value(), "no block open");
  // Cutting back to the header's offset is enough: the hash, decodedSize_ and lastBlockHeaderAt_
  // do not change while a block is open.
  out_.resize(*openBlockAt_);
  openBlockAt_.reset();
}

void FrameBuilder::addRawBlock(ByteView content) {
  addBlock(BlockType::raw, static_cast<std::uint32_t>(content.size()), content, content);
}

void FrameBuilder::addRleBlock(std::uint8_t byte, std::uint32_t count) {
  // The run is expanded in memory because the hash covers decoded bytes, not the single stored
  // one.
  const Bytes decoded(count, byte);
  const std::uint8_t stored[1] = {byte};
  addBlock(BlockType::rle, count, stored, decoded);
}

void FrameBuilder::addCompressedBlock(ByteView content, ByteView decoded) {
  addBlock(BlockType::compressed, static_cast<std::uint32_t>(content.size()), content, decoded);
}

std::size_t FrameBuilder::settledSize() const {
  require(!openBlockAt_, "a block is open");
  // Before the first block everything is settled, as the frame header is not revisited.
  return lastBlockHeaderAt_.value_or(out_.size());
}

void FrameBuilder::dropSettled(std::size_t n) {
  require(n <= settledSize(), "the bytes are not settled");
  out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(n));
  // The offset must follow the shift: a header at 500 lies at 200 after 300 bytes are dropped. It
  // cannot wrap, as n is at most that offset.
  if (lastBlockHeaderAt_) *lastBlockHeaderAt_ -= n;
}

std::uint32_t FrameBuilder::finish(bool markLast) {
  require(!finished_ && !openBlockAt_, "a block is open or the frame finished");
  // The flag needs a block to sit in, so an empty frame gets one.
  if (!lastBlockHeaderAt_) addRawBlock({});
  // The flag is bit 0 of a little-endian header, hence in its first byte.
  if (markLast) out_[*lastBlockHeaderAt_] |= 1u;
  finished_ = true;
  if (!checksum_) return 0;
  const auto checksum = static_cast<std::uint32_t>(XXH64_digest(hash_));
  writeChecksum(out_, checksum);
  return checksum;
}

void writePlainFrame(Bytes& out, ByteView content, const PlainFrameOptions& options) {
  require(options.blockSize > 0 && options.blockSize <= kMaxBlockSizeField, "bad block size");
  FrameHeaderFields fields;
  fields.checksum = options.checksum;
  if (options.stateContentSize) fields.contentSize = content.size();
  FrameBuilder frame(out, fields);
  // Ten bytes with a block size of 4 become blocks of 4, 4 and 2. Empty content skips the loop and
  // leaves finish to add the empty block.
  for (std::size_t pos = 0; pos < content.size(); pos += options.blockSize) {
    const ByteView block = content.subspan(pos, std::min<std::size_t>(options.blockSize, content.size() - pos));
    // A one-byte block stays raw, since RLE would store just as much.
    bool uniform = options.useRle && block.size() > 1;
    for (std::size_t i = 1; uniform && i < block.size(); ++i) uniform = block[i] == block[0];
    if (uniform) {
      frame.addRleBlock(block[0], static_cast<std::uint32_t>(block.size()));
    } else {
      frame.addRawBlock(block);
    }
  }
  frame.finish();
}

}  // namespace drux::pack
