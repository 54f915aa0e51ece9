// The drux command line.
#pragma once

#include <string>
#include <vector>

#include "pack/cli/command_status.h"

namespace drux::pack::cli {

enum class Mode { packImage, packSegments, info, test, help, version };

enum class Verbosity { quiet, normal, verbose };

struct Arguments {
  Mode mode = Mode::packImage;
  int level = 0;  // 0 until an option sets it
  bool checksum = true;
  unsigned threads = 1;
  bool force = false;  // replace an existing PACKED; pack an image that looks packed
  Verbosity verbosity = Verbosity::normal;
  std::vector<std::string> paths;  // in the order given, options removed
};

inline constexpr unsigned kMaxThreads = 256;

// Fills `args` from argv[1..]; a failure carries kBadArguments and what was wrong.
CommandStatus parseArguments(int argc, char** argv, Arguments& args);

const char* usageText();

}  // namespace drux::pack::cli
