/*
 * Tests packed images by decoding them in memory and discarding the result. testCommand passes
 * each path to testImage, prints failures to standard error as they occur and carries on with the
 * next path. The status it returns at the end is that of the first failure, unless standard output
 * could not be written.
 */
#include <algorithm>
#include <cstdio>
#include <memory>

#include "pack/cli/commands.h"
#include "pack/cli/file_io.h"
#include "pack/cli/image_probe.h"
#include "undrux/image_expansion.h"

namespace drux::pack::cli {
namespace {

// Checks one image as undrux would expand it, writing nothing: the header, the size of
// the expanded image, then each segment decoded (checksums included) by the library's
// own expansion into one scratch buffer of the largest segment's size, as undrux holds.
CommandStatus testImage(const std::string& path) {
  InputFile file;
  if (CommandStatus s = file.open(path); !s.ok()) return s;
  ImageHeaderBytes header;
  if (CommandStatus s = readHeader(file, header); !s.ok()) return s;
  if (looksExpanded(file, segmentEntries(header)))
    return failure(kBadImage, path + " looks expanded (its stored sizes equal its sizes): there is nothing to test; "
                                     "pack it with drux");
  const std::uint64_t expandedSize = expandedImageSize(header.data());
  // Keeps the status but puts the path in front of the message, since several images may be tested
  // in one run.
  if (CommandStatus s = checkExpandedSize(expandedSize); !s.ok()) return failure(s.status, path + ": " + s.message);

  Bytes packed;
  if (CommandStatus s = file.read(0, file.size(), packed); !s.ok()) return s;
  // One buffer serves the segments in turn, each decode overwriting the last, so it needs the
  // largest size and not the sum: sizes 10, 40 and 20 take 40 bytes.
  std::size_t largestSegment = 0;
  for (unsigned i = 0; i < kSegmentCount; ++i)
    largestSegment = std::max<std::size_t>(largestSegment, readSegmentEntry(header.data(), i).size);
  const auto scratch = std::make_unique_for_overwrite<std::uint8_t[]>(largestSegment);
  ImageExpansion expansion;
  // Stops at the first segment that fails, leaving its result, index and decoded size in expansion
  // for the messages below.
  for (unsigned i = 0; i < kSegmentCount && !isError(expansion.result); ++i)
    expansion = expandSegment(scratch.get(), packed.data(), packed.size(), i);
  if (!isError(expansion.result)) return {};
  // Without a failed segment the error belongs to the image as a whole, and the index must not be
  // used to look up a segment entry.
  if (expansion.failedSegment == kNoFailedSegment) return failure(kBadImage, path + ": " + resultName(expansion.result));
  const unsigned i = expansion.failedSegment;
  const std::string where = path + ": segment " + std::to_string(i) + ": ";
  if (errorCodeOf(expansion.result) == static_cast<unsigned>(ErrorCode::segmentSizeWrong))
    return failure(kBadImage, where + "expands to " + std::to_string(expansion.decodedSize) + " bytes, not the " +
                                  std::to_string(readSegmentEntry(header.data(), i).size) +
                                  " that the header gives");
  return failure(kBadImage, where + resultName(expansion.result));
}

}  // namespace

CommandStatus testCommand(const Arguments& args, std::FILE* out) {
  CommandStatus first;
  for (const std::string& path : args.paths) {
    const CommandStatus s = testImage(path);
    if (!s.ok()) {
      std::fprintf(stderr, "drux: %s\n", s.message.c_str());
      // Later failures are printed but do not replace the status: if the second and fourth images
      // fail, the second's status is returned.
      if (first.ok()) first.status = s.status;
    } else if (args.verbosity == Verbosity::verbose) {
      std::fprintf(out, "%s: ok\n", path.c_str());
    }
  }
  // Flushing brings out write errors still hidden by buffering; such an error takes precedence
  // over a failed image's status.
  if (std::fflush(out) != 0 || std::ferror(out)) return failure(kWriteFailed, "cannot write standard output");
  return first;  // its message is printed already
}

}  // namespace drux::pack::cli
