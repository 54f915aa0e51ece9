// drux: packs images for undrux. See usageText() for the command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "pack/cli/arguments.h"
#include "pack/cli/commands.h"
#include "pack/version.h"

namespace {

namespace cli = drux::pack::cli;

// Help and version are the whole output, so a failed write of them is a failure too.
cli::CommandStatus printText(const std::string& text) {
  errno = 0;
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return {};
  return cli::failure(cli::kWriteFailed, std::string("cannot write standard output: ") +
                                             std::strerror(errno != 0 ? errno : EIO));
}

cli::CommandStatus runCommand(const cli::Arguments& args) {
  switch (args.mode) {
    case cli::Mode::help:
      return printText(cli::usageText());
    case cli::Mode::version:
      return printText(std::string("drux ") + drux::pack::packVersion() + "\nLicense: MIT\n");
    case cli::Mode::info:
      return cli::infoCommand(args, stdout);
    case cli::Mode::test:
      return cli::testCommand(args, stdout);
    case cli::Mode::packImage:
      return cli::packImageCommand(args);
    case cli::Mode::packSegments:
      return cli::packSegmentsCommand(args);
  }
  return {};
}

// Packing at the higher levels takes memory in proportion to the frame size, and each
// thread packs a frame of its own: both are what a user can lower.
cli::CommandStatus outOfMemory(const cli::Arguments& args) {
  if (args.mode != cli::Mode::packImage && args.mode != cli::Mode::packSegments)
    return cli::failure(cli::kOutOfMemory, "not enough memory");
  return cli::failure(cli::kOutOfMemory, "not enough memory for level -" + std::to_string(args.level) + " with " +
                                             std::to_string(args.threads) +
                                             (args.threads == 1 ? " thread" : " threads") +
                                             "; try a lower level or fewer threads");
}

}  // namespace

int main(int argc, char** argv) {
  cli::Arguments args;
  cli::CommandStatus status = cli::parseArguments(argc, argv, args);
  if (status.ok()) {
    // Every failure unwinds to here, so that the temporary output is removed on the way.
    try {
      status = runCommand(args);
    } catch (const std::bad_alloc&) {
      status = outOfMemory(args);
    } catch (const std::system_error&) {  // a thread that could not be created
      status = outOfMemory(args);
    }
  }
  if (!status.ok() && !status.message.empty()) std::fprintf(stderr, "drux: %s\n", status.message.c_str());
  return status.status;
}
