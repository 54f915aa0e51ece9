// What drux does: pack an expanded image, pack three plain files as an image, describe a
// packed image, and check packed images.
#pragma once

#include <cstdio>

#include "pack/cli/arguments.h"
#include "pack/cli/command_status.h"

namespace drux::pack::cli {

CommandStatus packImageCommand(const Arguments& args);
CommandStatus packSegmentsCommand(const Arguments& args);
CommandStatus infoCommand(const Arguments& args, std::FILE* out);
// Prints a line on standard error for each failing image itself; the status it returns
// carries no message.
CommandStatus testCommand(const Arguments& args, std::FILE* out);

}  // namespace drux::pack::cli
