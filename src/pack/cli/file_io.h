// Whole-file reads and writes for the drux command, with failures turned into the
// command's statuses and messages.
#pragma once

#include <span>
#include <string>

#include "pack/cli/command_status.h"
#include "pack/frame/frame_writer.h"

namespace drux::pack::cli {

// kUnreadableInput when the file cannot be opened or read whole.
CommandStatus readWholeFile(const std::string& path, Bytes& out);

// Writes the parts one after another into a new (or truncated) file. Every write, the
// flush and the close are checked; on failure (kWriteFailed) a regular file left half
// written is removed.
CommandStatus writeWholeFile(const std::string& path, std::span<const ByteView> parts);

}  // namespace drux::pack::cli
