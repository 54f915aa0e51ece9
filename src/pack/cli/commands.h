// The three things drux does: pack an expanded image, pack three plain files as an
// image, and describe a packed image.
#pragma once

#include <cstdio>

#include "pack/cli/arguments.h"
#include "pack/cli/command_status.h"

namespace drux::pack::cli {

CommandStatus packImageCommand(const Arguments& args);
CommandStatus packSegmentsCommand(const Arguments& args);
CommandStatus infoCommand(const Arguments& args, std::FILE* out);

}  // namespace drux::pack::cli
