#include <array>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "pack/block/compression_level.h"
#include "pack/block/parallel_compressor.h"
#include "pack/cli/commands.h"
#include "pack/cli/file_io.h"
#include "pack/cli/image_fields.h"
#include "pack/cli/output_file.h"
#include "pack/cli/progress_line.h"

namespace drux::pack::cli {
namespace {

using SegmentContents = std::array<Bytes, kSegmentCount>;

void printSummary(const std::string& outPath, std::uint64_t expanded, std::uint64_t packed, double seconds) {
  std::fprintf(stderr, "drux: %s: %" PRIu64 " -> %" PRIu64 " bytes, ratio %.3f, %.1f s, %.1f MB/s\n", outPath.c_str(),
               expanded, packed, packed > 0 ? static_cast<double>(expanded) / static_cast<double>(packed) : 0.0,
               seconds, seconds > 0 ? static_cast<double>(expanded) / 1e6 / seconds : 0.0);
}

// Packs the segments and commits `header`, rewritten for the packed layout, followed by
// the segment streams in index order. Header bytes other than the segments' file
// offsets, stored sizes and sizes are written as they are.
CommandStatus packAndCommit(Header header, const SegmentContents& contents, const Arguments& args,
                            ReplacingOutput& output) {
  const auto start = std::chrono::steady_clock::now();
  CompressOptions options = optionsForLevel(args.level);
  options.checksum = args.checksum;
  std::atomic<std::uint64_t> done{0};
  options.progress = &done;
  std::array<ByteView, kSegmentCount> segments;
  std::uint64_t total = 0;
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    segments[i] = contents[i];
    total += contents[i].size();
  }

  std::vector<Bytes> streams;
  {
    std::optional<ProgressLine> progress;
    if (args.verbosity != Verbosity::quiet) progress.emplace(done, total);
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
  if (CommandStatus s = output.commit(parts); !s.ok()) return s;
  if (args.verbosity == Verbosity::verbose) {
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    printSummary(args.paths.back(), kImageHeaderSize + total, offset, seconds.count());
  }
  return {};
}

// The refusals that read only the header: an image already packed (or, without -f, one
// that merely looks packed) and an image whose segments are not stored plainly inside it.
CommandStatus checkExpandedImage(const InputFile& file, const SegmentTable& segments, bool force) {
  const auto bad = [&](const std::string& what) { return failure(kBadImage, file.path() + ": " + what); };
  bool plain = true;
  for (const SegmentFields& s : segments) plain = plain && s.storedSize == s.size;
  if (segmentsStartWithFrames(file, segments)) {
    if (!plain) return bad("already packed; expand it with undrux");
    if (!force) return bad("looks packed already, its segments start with frames; expand it with undrux, or give -f "
                           "to pack it as it is");
  }
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    const SegmentFields& s = segments[i];
    const std::string name = "segment " + std::to_string(i);
    // An expanded image stores every segment plainly, so its stored size is its size.
    if (s.storedSize != s.size)
      return bad(name + " has stored size " + std::to_string(s.storedSize) + " but size " + std::to_string(s.size) +
                 ": not an expanded image");
    if (s.fileOffset + s.size > file.size())
      return bad(name + " (offset " + std::to_string(s.fileOffset) + ", size " + std::to_string(s.size) +
                 ") runs past the end of the file (" + std::to_string(file.size()) + " bytes)");
  }
  return checkExpandedSize(expandedImageSize(segments));
}

}  // namespace

CommandStatus packImageCommand(const Arguments& args) {
  std::array<InputFile, 1> input;
  if (CommandStatus s = input[0].open(args.paths[0]); !s.ok()) return s;
  const std::string& outPath = args.paths[1];
  if (CommandStatus s = checkOutputPath(outPath, args.force, input); !s.ok()) return s;
  Header header;
  if (CommandStatus s = readHeader(input[0], header); !s.ok()) return s;
  const SegmentTable segments = segmentFields(header);
  if (CommandStatus s = checkExpandedImage(input[0], segments, args.force); !s.ok()) return s;

  ReplacingOutput output;
  if (CommandStatus s = output.create(outPath); !s.ok()) return s;
  SegmentContents contents;
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    if (CommandStatus s = input[0].read(segments[i].fileOffset, segments[i].size, contents[i]); !s.ok()) return s;
  }
  return packAndCommit(header, contents, args, output);
}

CommandStatus packSegmentsCommand(const Arguments& args) {
  std::array<InputFile, kSegmentCount> files;
  std::uint64_t expandedSize = kImageHeaderSize;
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    if (CommandStatus s = files[i].open(args.paths[i]); !s.ok()) return s;
    expandedSize += files[i].size();
  }
  const std::string& outPath = args.paths[3];
  if (CommandStatus s = checkOutputPath(outPath, args.force, files); !s.ok()) return s;
  if (CommandStatus s = checkExpandedSize(expandedSize); !s.ok()) return s;

  ReplacingOutput output;
  if (CommandStatus s = output.create(outPath); !s.ok()) return s;
  SegmentContents contents;
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    if (CommandStatus s = files[i].read(0, files[i].size(), contents[i]); !s.ok()) return s;
  }
  return packAndCommit(Header{}, contents, args, output);
}

}  // namespace drux::pack::cli
