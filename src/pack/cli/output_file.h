// PACKED, written under a temporary name in its own folder and renamed over the final
// name only once complete: a full disk, an error or an interrupt leaves any older PACKED
// as it was and no temporary file behind.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "pack/cli/command_status.h"
#include "pack/cli/file_io.h"

namespace drux::pack::cli {

// The refusals made before any work: PACKED is one of the inputs (kBadImage), or it
// exists and is not a regular file, or exists and `force` is not given (kWriteFailed).
CommandStatus checkOutputPath(const std::string& path, bool force, std::span<const InputFile> inputs);

class ReplacingOutput {
 public:
  ReplacingOutput() = default;
  ~ReplacingOutput();  // removes the temporary file unless it was committed
  ReplacingOutput(const ReplacingOutput&) = delete;
  ReplacingOutput& operator=(const ReplacingOutput&) = delete;

  // Creates the temporary file beside `path`, with the permissions a new file gets; this
  // is where a missing or read-only folder shows, before any packing.
  CommandStatus create(const std::string& path);

  // Writes bytes after those written so far.
  CommandStatus append(ByteView bytes);
  // Writes bytes over part of those written so far, starting at `offset`.
  CommandStatus writeAt(std::uint64_t offset, ByteView bytes);
  // Syncs, closes and renames the file into place.
  CommandStatus commit();

 private:
  CommandStatus fail(int error);

  std::string path_;
  std::string temporaryPath_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace drux::pack::cli
