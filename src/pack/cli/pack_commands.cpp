/*
 * Runs the two packing commands: one packs an existing expanded image, the other builds a packed
 * image from three segment files. Both open and check their inputs, create a replacing output, and
 * hand packAndCommit a header, the segment sizes and a SegmentFiles source. packAndCommit reserves
 * the header's place, lets packImage move data from source to sink, and commits last, so a run
 * that fails while packing returns without committing. Steps report through CommandStatus, and the
 * first one that is not ok ends the command.
 */
#include <array>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "pack/block/compression_level.h"
#include "pack/cli/commands.h"
#include "pack/cli/file_io.h"
#include "pack/cli/image_probe.h"
#include "pack/cli/image_streams.h"
#include "pack/cli/output_file.h"
#include "pack/cli/progress_line.h"
#include "pack/frame/image_packer.h"

namespace drux::pack::cli {
namespace {

// Ratio and rate both count expanded bytes, with a megabyte taken as 1e6 bytes, and a zero divisor
// prints 0 instead of dividing. For example, 3,000,000 bytes packed to 1,000,000 in 0.5 s give
// ratio 3.000 and 6.0 MB/s.
void printSummary(const std::string& outPath, std::uint64_t expanded, std::uint64_t packed, double seconds) {
  std::fprintf(stderr, "drux: %s: %" PRIu64 " -> %" PRIu64 " bytes, ratio %.3f, %.1f s, %.1f MB/s\n", outPath.c_str(),
               expanded, packed, packed > 0 ? static_cast<double>(expanded) / static_cast<double>(packed) : 0.0,
               seconds, seconds > 0 ? static_cast<double>(expanded) / 1e6 / seconds : 0.0);
}

// Packs the segments behind `header` from `source` and commits the packed image: the
// header rewritten for the packed layout, then the segment streams in index order.
CommandStatus packAndCommit(const ImageHeaderBytes& header, const std::array<std::uint64_t, kSegmentCount>& sizes,
                            SegmentFiles& source, const Arguments& args, ReplacingOutput& output) {
  const auto start = std::chrono::steady_clock::now();
  CompressOptions options = optionsForLevel(args.level);
  options.checksum = args.checksum;
  // Shared between packImage, which gets it through options.progress, and the progress line, which
  // reads it from its own thread; hence atomic, and declared outside the scope below so that it
  // outlives the line.
  std::atomic<std::uint64_t> done{0};
  options.progress = &done;
  std::uint64_t total = 0;
  for (const std::uint64_t size : sizes) total += size;

  // The header's place, filled in once the streams are written.
  if (CommandStatus s = output.append(ImageHeaderBytes{}); !s.ok()) return s;
  PackedImageFile sink(output);
  ImagePacking packed;
  {
    // The inner scope ends the progress line as soon as packImage returns: its destructor joins
    // the drawing thread and erases the line, so that a later error message or summary does not
    // land on top of it.
    std::optional<ProgressLine> progress;
    if (args.verbosity != Verbosity::quiet) progress.emplace(done, total);
    packed = packImage(header, sizes, source, options, args.threads, sink);
  }
  if (packed.refusal != ImageRefusal::none)
    return failure(kBadImage, "the packed image would exceed the 4 GiB that its header can describe");
  // Either end of the transfer can have stopped the packing. The source is asked first, so a read
  // failure is the one reported when both have failed.
  if (packed.stopped) return !source.failure().ok() ? source.failure() : sink.failure();
  if (CommandStatus s = output.commit(); !s.ok()) return s;
  if (args.verbosity == Verbosity::verbose) {
    // Taken after the commit, so the printed time and rate include finishing the output.
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    printSummary(args.paths.back(), kImageHeaderSize + total, packed.size, seconds.count());
  }
  return {};
}

// The refusals that read only the header: an image already packed (or, without -f, one
// that merely looks packed) and what checkExpandedLayout refuses.
CommandStatus checkExpandedImage(const InputFile& file, const ImageHeaderBytes& header, bool force) {
  const auto bad = [&](const std::string& what) { return failure(kBadImage, file.path() + ": " + what); };
  const SegmentTable segments = segmentEntries(header);
  // Stays true while each segment's stored size equals its size. Frames with differing sizes mean
  // a packed image, refused even with force; frames with equal sizes may be plain data that
  // happens to begin like a frame, so force lets them through to the layout check.
  bool plain = true;
  for (const SegmentEntry& s : segments) plain = plain && s.storedSize == s.size;
  if (segmentsStartWithFrames(file, segments)) {
    if (!plain) return bad("already packed; expand it with undrux");
    if (!force) return bad("looks packed already, its segments start with frames; expand it with undrux, or give -f "
                           "to pack it as it is");
  }
  const ExpandedLayout layout = checkExpandedLayout(header.data(), file.size());
  const SegmentEntry& s = layout.entries[layout.failedSegment];
  const std::string name = "segment " + std::to_string(layout.failedSegment);
  switch (layout.refusal) {
    case ImageRefusal::none:
      return {};
    case ImageRefusal::notExpanded:
      return bad(name + " has stored size " + std::to_string(s.storedSize) + " but size " + std::to_string(s.size) +
                 ": not an expanded image");
    case ImageRefusal::outsideImage:
      return bad(name + " (offset " + std::to_string(s.fileOffset) + ", size " + std::to_string(s.size) +
                 ") runs past the end of the file (" + std::to_string(file.size()) + " bytes)");
    // The message comes from the same size check that packSegmentsCommand applies to its summed
    // sizes.
    case ImageRefusal::tooLarge:
      return checkExpandedSize(expandedImageSize(header.data()));
    case ImageRefusal::tooShort:  // readHeader has refused it already
      break;
  }
  return bad("not an image");
}

}  // namespace

// Takes the input image in paths[0] and the output in paths[1]. The header and layout checks come
// before output.create, so an image they refuse never gets that far.
CommandStatus packImageCommand(const Arguments& args) {
  std::array<InputFile, 1> input;
  if (CommandStatus s = input[0].open(args.paths[0]); !s.ok()) return s;
  const std::string& outPath = args.paths[1];
  if (CommandStatus s = checkOutputPath(outPath, args.force, input); !s.ok()) return s;
  ImageHeaderBytes header;
  if (CommandStatus s = readHeader(input[0], header); !s.ok()) return s;
  if (CommandStatus s = checkExpandedImage(input[0], header, args.force); !s.ok()) return s;
  const SegmentTable segments = segmentEntries(header);

  ReplacingOutput output;
  if (CommandStatus s = output.create(outPath); !s.ok()) return s;
  std::array<std::uint64_t, kSegmentCount> sizes{};
  std::array<std::uint64_t, kSegmentCount> starts{};
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    sizes[i] = segments[i].size;
    starts[i] = segments[i].fileOffset;
  }
  // All three segments lie in one file, so the source gets the same InputFile three times and
  // tells them apart by their start offsets.
  SegmentFiles source({&input[0], &input[0], &input[0]}, starts);
  return packAndCommit(header, sizes, source, args, output);
}

// Takes the segment files in paths[0] to paths[2], in index order, and the output in paths[3].
// There is no image to take a header from, so packAndCommit gets a value-initialised one.
CommandStatus packSegmentsCommand(const Arguments& args) {
  std::array<InputFile, kSegmentCount> files;
  // Starts from the header's size because the limit is checked on the whole image: segments of
  // 100, 200 and 300 bytes count as 600 plus kImageHeaderSize.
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
  std::array<std::uint64_t, kSegmentCount> sizes{};
  for (unsigned i = 0; i < kSegmentCount; ++i) sizes[i] = files[i].size();
  SegmentFiles source({&files[0], &files[1], &files[2]}, {});
  return packAndCommit(ImageHeaderBytes{}, sizes, source, args, output);
}

}  // namespace drux::pack::cli
