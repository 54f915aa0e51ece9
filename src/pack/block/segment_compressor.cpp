#include "pack/block/segment_compressor.h"

#include <algorithm>
#include <cstring>

#include "pack/block/block_splitter.h"
#include "pack/block/block_writer.h"
#include "pack/block/huge_pages.h"
#include "pack/frame/frame_writer.h"

namespace drux::pack {
namespace {

constexpr std::uint64_t kMinWindow = 1024;
// A run shorter than this is left to the compressed block, whose RLE literals or
// offset-1 match cost about as little.
constexpr std::size_t kMinRleBlock = 8;
// Frame header (at most 14 bytes), checksum and a margin.
constexpr std::size_t kFrameOverhead = 32;
// A drained stream hands its settled bytes on once it holds this many: few enough that
// the buffer stays in the second-level cache, many enough that the writes are few.
constexpr std::size_t kDrainFrom = std::size_t{512} << 10;

// No stream is larger than its content stored raw: reserving that much up front spares
// the copies of a growing buffer, and costs nothing for the part never written, as
// untouched pages are never given memory.
std::size_t streamBound(std::size_t inputSize, std::size_t frameSize, std::size_t blockSize) {
  const std::size_t frames = inputSize / frameSize + 1;
  const std::size_t blocks = inputSize / std::max<std::size_t>(blockSize, 1) + frames;
  return inputSize + blocks * kBlockHeaderSize + frames * kFrameOverhead;
}

bool isSingleByteRun(const std::uint8_t* data, std::size_t size) {
  return size > 0 && std::all_of(data, data + size, [first = data[0]](std::uint8_t b) { return b == first; });
}

void accumulate(CompressStats& total, const CompressStats& block) {
  for (int k = 0; k < 5; ++k) total.literalsKinds[k] += block.literalsKinds[k];
  for (int t = 0; t < 3; ++t)
    for (int m = 0; m < 4; ++m) total.tableModes[t][m] += block.tableModes[t][m];
  for (int c = 0; c < 2; ++c)
    for (int l = 0; l < 2; ++l) total.repeatCodes[c][l] += block.repeatCodes[c][l];
  total.sequences += block.sequences;
  total.maxLiteralsInBlock = std::max(total.maxLiteralsInBlock, block.maxLiteralsInBlock);
  total.maxLiteralLengthCode = std::max(total.maxLiteralLengthCode, block.maxLiteralLengthCode);
  total.maxMatchLengthCode = std::max(total.maxMatchLengthCode, block.maxMatchLengthCode);
  total.maxOffsetCode = std::max(total.maxOffsetCode, block.maxOffsetCode);
}

// Writes one block of the frame, choosing raw, RLE or compressed.
void compressBlock(FrameBuilder& frame, CompressWorkspace& ctx, const std::uint8_t* block, std::size_t size,
                   std::size_t blockSizeMax, BlockChoice choice, const CompressOptions& options,
                   CompressStats& stats) {
  const ByteView content(block, size);
  if (choice == BlockChoice::raw) {
    frame.addRawBlock(content);
    ++stats.rawBlocks;
    return;
  }
  if (choice == BlockChoice::automatic && size >= kMinRleBlock && isSingleByteRun(block, size)) {
    frame.addRleBlock(block[0], static_cast<std::uint32_t>(size));
    ++stats.rleBlocks;
    return;
  }
  // Parse and write with copies of the frame's state: a block that ends up raw leaves
  // the decoder's repeat offsets and tables untouched, so ours must stay as they were.
  RepeatOffsets reps = ctx.reps;
  options.parser(ctx.parser, block, block + size, reps, ctx.store);
  FrameTables tables = ctx.tables;
  std::vector<BlockPart> parts;
  if (options.splitDepth > 0 && choice == BlockChoice::automatic)
    parts = writeSplitBlock(ctx.store, size, tables, options, blockSizeMax, options.splitDepth);
  if (parts.size() > 1) {
    std::size_t at = 0;
    for (const BlockPart& part : parts) {
      frame.addCompressedBlock(ByteView(part.body), content.subspan(at, part.contentSize));
      at += part.contentSize;
      ++stats.compressedBlocks;
      accumulate(stats, part.record);
    }
    ctx.reps = reps;
    ctx.tables = tables;
    return;
  }
  // The body is written straight into the stream, after room for its header, and taken
  // back out if the block is stored raw after all.
  CompressStats record;
  Bytes& stream = frame.beginCompressedBlock();
  if (parts.size() == 1) {
    stream.insert(stream.end(), parts[0].body.begin(), parts[0].body.end());
    record = parts[0].record;
  } else {
    writeCompressedBlockBody(stream, ctx.store, tables, options, record);
  }
  const std::size_t bodySize = frame.openBodySize();
  const bool fits = bodySize <= blockSizeMax;
  const bool pays = bodySize < size;
  if (!fits || (!pays && choice != BlockChoice::compressed)) {
    frame.dropCompressedBlock();
    frame.addRawBlock(content);
    ++stats.rawBlocks;
    return;
  }
  frame.endCompressedBlock(content);
  ctx.reps = reps;
  ctx.tables = tables;
  ++stats.compressedBlocks;
  accumulate(stats, record);
}

}  // namespace

Bytes compressSegment(std::span<const std::uint8_t> input, const CompressOptions& options, CompressStats* stats,
                      CompressWorkspace* workspace) {
  Bytes out;
  appendCompressedSegment(out, input, options, stats, workspace);
  return out;
}

bool appendCompressedSegment(Bytes& out, std::span<const std::uint8_t> input, const CompressOptions& options,
                             CompressStats* stats, CompressWorkspace* workspace, StreamDrain* drain) {
  CompressStats localStats;
  CompressStats& total = stats ? *stats : localStats;
  total = CompressStats{};
  const std::size_t frameSize = options.frameSize == 0 ? input.size() : options.frameSize;
  const std::size_t bound = streamBound(input.size(), std::max<std::size_t>(frameSize, 1), options.blockSize);
  // A drained stream holds its threshold and the blocks that cross it: two at most.
  const std::size_t drainedBound = kDrainFrom + 2 * (kBlockSizeLimit + 2 * kBlockHeaderSize) + kFrameOverhead;
  out.reserve(out.size() + (drain != nullptr ? std::min(bound, drainedBound) : bound));
  if (drain == nullptr) adviseHugePages(out.data(), out.capacity());
  CompressWorkspace localWorkspace;
  CompressWorkspace& ctx = workspace != nullptr ? *workspace : localWorkspace;
  for (std::size_t frameStart = 0; frameStart < input.size(); frameStart += frameSize) {
    const std::size_t size = std::min(frameSize, input.size() - frameStart);
    const std::uint8_t* const frameData = input.data() + frameStart;

    FrameHeaderFields fields;
    fields.checksum = options.checksum;
    std::uint64_t windowSize;
    if (options.contentSize) {
      // The window equals the content, so no block can reach outside the frame.
      fields.contentSize = size;
      fields.singleSegment = true;
      windowSize = size;
    } else {
      const std::uint8_t descriptor = windowDescriptorFor(std::max<std::uint64_t>(size, kMinWindow));
      fields.windowDescriptorByte = descriptor;
      windowSize = windowSizeOf(descriptor);
    }
    const std::size_t blockSizeMax = static_cast<std::size_t>(std::min<std::uint64_t>(windowSize, kBlockSizeLimit));
    const std::size_t blockSize = std::clamp<std::size_t>(options.blockSize, 1, blockSizeMax);

    FrameBuilder frame(out, fields);
    ++total.frames;
    resetParser(ctx.parser, options.parserParams, frameData, size);
    ctx.reps = kInitialRepeatOffsets;
    if (!options.keepTablesAcrossFrames) ctx.tables = FrameTables{};

    std::size_t blockIndex = 0;
    for (std::size_t at = 0; at < size; at += blockSize, ++blockIndex) {
      BlockChoice choice = options.blocks;
      if (choice == BlockChoice::cycle) {
        static constexpr BlockChoice kCycle[] = {BlockChoice::raw, BlockChoice::automatic, BlockChoice::compressed};
        choice = kCycle[blockIndex % 3];
      }
      const std::size_t thisBlock = std::min(blockSize, size - at);
      compressBlock(frame, ctx, frameData + at, thisBlock, blockSizeMax, choice, options, total);
      if (options.progress != nullptr) options.progress->fetch_add(thisBlock, std::memory_order_relaxed);
      if (drain != nullptr && out.size() >= kDrainFrom) {
        const std::size_t settled = frame.settledSize();
        if (!drain->take(ByteView(out.data(), settled))) return false;
        frame.dropSettled(settled);
      }
    }
    frame.finish();
  }
  return true;
}

}  // namespace drux::pack
