// drux: packs images for undrux. See usageText() for the command line.
#include <cstdio>

#include "pack/cli/arguments.h"
#include "pack/cli/commands.h"
#include "pack/version.h"

int main(int argc, char** argv) {
  namespace cli = drux::pack::cli;
  cli::Arguments args;
  cli::CommandStatus status = cli::parseArguments(argc, argv, args);
  if (status.ok()) {
    switch (args.mode) {
      case cli::Mode::help:
        std::fputs(cli::usageText(), stdout);
        break;
      case cli::Mode::version:
        std::printf("drux %s\n", drux::pack::packVersion());
        break;
      case cli::Mode::info:
        status = cli::infoCommand(args, stdout);
        break;
      case cli::Mode::packImage:
        status = cli::packImageCommand(args);
        break;
      case cli::Mode::packSegments:
        status = cli::packSegmentsCommand(args);
        break;
    }
  }
  if (!status.ok()) std::fprintf(stderr, "drux: %s\n", status.message.c_str());
  return status.status;
}
