#include <array>
#include <atomic>
#include <cstring>

#include "pack/block/compression_level.h"
#include "pack/block/parallel_compressor.h"
#include "pack/cli/commands.h"
#include "pack/cli/file_io.h"
#include "pack/cli/progress_line.h"
#include "pack/frame/image_writer.h"

namespace drux::pack::cli {
namespace {

using Header = std::array<std::uint8_t, kImageHeaderSize>;

// Packs the segments and writes `header`, rewritten for the packed layout, followed by
// the segment streams in index order. Header bytes other than the segments' file
// offsets and stored sizes are written as they are.
CommandStatus packAndWrite(Header header, const std::array<ByteView, kSegmentCount>& segments,
                           const Arguments& args, const std::string& outPath) {
  CompressOptions options = optionsForLevel(args.level);
  options.checksum = args.checksum;
  std::atomic<std::uint64_t> done{0};
  options.progress = &done;
  std::uint64_t total = 0;
  for (const ByteView s : segments) total += s.size();

  std::vector<Bytes> streams;
  {
    const ProgressLine progress(done, total);
    streams = compressSegments(segments, options, args.threads);
  }

  std::uint64_t offset = kImageHeaderSize;
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    if (offset + streams[i].size() > UINT32_MAX)
      return failure(kBadImage, "the packed image would exceed the 4 GiB that its header can describe");
    putLE32(&header[segmentFileOffsetAt(i)], static_cast<std::uint32_t>(offset));
    putLE32(&header[segmentStoredSizeAt(i)], static_cast<std::uint32_t>(streams[i].size()));
    putLE32(&header[segmentSizeAt(i)], static_cast<std::uint32_t>(segments[i].size()));
    offset += streams[i].size();
  }
  const std::array<ByteView, 1 + kSegmentCount> parts = {ByteView(header), ByteView(streams[0]), ByteView(streams[1]),
                                                         ByteView(streams[2])};
  return writeWholeFile(outPath, parts);
}

}  // namespace

CommandStatus packImageCommand(const Arguments& args) {
  const std::string& inPath = args.paths[0];
  InputFile file;
  if (CommandStatus s = readWholeFile(inPath, file); !s.ok()) return s;
  const ByteView image = file.bytes();
  const auto bad = [&](const std::string& what) { return failure(kBadImage, inPath + ": " + what); };
  if (image.size() < kImageHeaderSize)
    return bad("not an image: " + std::to_string(image.size()) + " bytes, shorter than the 256-byte header");

  Header header;
  std::memcpy(header.data(), image.data(), kImageHeaderSize);
  std::array<ByteView, kSegmentCount> segments;
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    const std::uint64_t offset = readLE32(&header[segmentFileOffsetAt(i)]);
    const std::uint64_t size = readLE32(&header[segmentSizeAt(i)]);
    const std::uint64_t storedSize = readLE32(&header[segmentStoredSizeAt(i)]);
    const std::string name = "segment " + std::to_string(i);
    // An expanded image stores every segment plainly, so its stored size is its size;
    // anything else is most likely an image that is already packed.
    if (storedSize != size)
      return bad(name + " has stored size " + std::to_string(storedSize) + " but size " + std::to_string(size) +
                 ": not an expanded image");
    if (offset + size > image.size())
      return bad(name + " (offset " + std::to_string(offset) + ", size " + std::to_string(size) +
                 ") runs past the end of the file (" + std::to_string(image.size()) + " bytes)");
    segments[i] = image.subspan(offset, size);
  }
  return packAndWrite(header, segments, args, args.paths[1]);
}

CommandStatus packSegmentsCommand(const Arguments& args) {
  std::array<InputFile, kSegmentCount> files;
  std::array<ByteView, kSegmentCount> segments;
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    if (CommandStatus s = readWholeFile(args.paths[i], files[i]); !s.ok()) return s;
    segments[i] = files[i].bytes();
    if (segments[i].size() > UINT32_MAX)
      return failure(kBadImage, args.paths[i] + ": larger than the 4 GiB a segment may hold");
  }
  return packAndWrite(Header{}, segments, args, args.paths[3]);
}

}  // namespace drux::pack::cli
