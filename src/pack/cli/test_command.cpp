#include <cstdio>
#include <memory>

#include "pack/cli/commands.h"
#include "pack/cli/file_io.h"
#include "pack/cli/image_fields.h"
#include "segment_stream/segment_stream.h"

namespace drux::pack::cli {
namespace {

// Checks one image as undrux would expand it, writing nothing: the header, the size of
// the expanded image, then every segment decoded (checksums included) and measured.
CommandStatus testImage(const std::string& path) {
  InputFile file;
  if (CommandStatus s = file.open(path); !s.ok()) return s;
  Header header;
  if (CommandStatus s = readHeader(file, header); !s.ok()) return s;
  const SegmentTable segments = segmentFields(header);
  if (looksExpanded(file, segments))
    return failure(kBadImage, path + " looks expanded (its stored sizes equal its sizes): there is nothing to test; "
                                     "pack it with drux");
  if (CommandStatus s = checkExpandedSize(expandedImageSize(segments)); !s.ok())
    return failure(s.status, path + ": " + s.message);

  std::uint64_t largest = 0;
  for (const SegmentFields& s : segments) largest = std::max(largest, s.size);
  const auto expanded = std::make_unique_for_overwrite<std::uint8_t[]>(largest);
  Bytes stored;
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    const SegmentFields& s = segments[i];
    const std::string where = path + ": segment " + std::to_string(i) + ": ";
    if (s.fileOffset > file.size() || s.storedSize > file.size() - s.fileOffset)
      return failure(kBadImage, where + resultName(makeError(ErrorCode::srcSizeWrong)));
    if (CommandStatus r = file.read(s.fileOffset, s.storedSize, stored); !r.ok()) return r;
    const DecodeResult result = decompressSegment(expanded.get(), s.size, stored.data(), stored.size());
    if (isError(result)) return failure(kBadImage, where + resultName(result));
    if (result != s.size)
      return failure(kBadImage, where + "expands to " + std::to_string(result) + " bytes, not the " +
                                    std::to_string(s.size) + " that the header gives");
  }
  return {};
}

}  // namespace

CommandStatus testCommand(const Arguments& args, std::FILE* out) {
  CommandStatus first;
  for (const std::string& path : args.paths) {
    const CommandStatus s = testImage(path);
    if (!s.ok()) {
      std::fprintf(stderr, "drux: %s\n", s.message.c_str());
      if (first.ok()) first.status = s.status;
    } else if (args.verbosity == Verbosity::verbose) {
      std::fprintf(out, "%s: ok\n", path.c_str());
    }
  }
  if (std::fflush(out) != 0 || std::ferror(out)) return failure(kWriteFailed, "cannot write standard output");
  return first;  // its message is printed already
}

}  // namespace drux::pack::cli
