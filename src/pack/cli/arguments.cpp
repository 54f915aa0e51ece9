#include "pack/cli/arguments.h"

#include <charconv>
#include <string_view>
#include <thread>

#include "pack/block/compression_level.h"

namespace drux::pack::cli {
namespace {

CommandStatus badArguments(std::string message) {
  return failure(kBadArguments, std::move(message) + " (try 'drux --help')");
}

CommandStatus parseThreads(std::string_view text, unsigned& threads) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > kMaxThreads)
    return badArguments("-T takes a thread count from 0 to " + std::to_string(kMaxThreads) + ", not '" +
                        std::string(text) + "'");
  // 0 asks for one thread per processor.
  threads = value != 0 ? value : std::max(1u, std::thread::hardware_concurrency());
  return {};
}

std::size_t pathCountFor(Mode mode) {
  switch (mode) {
    case Mode::packImage: return 2;
    case Mode::packSegments: return 4;
    case Mode::info: return 1;
    case Mode::help:
    case Mode::version: return 0;
  }
  return 0;
}

}  // namespace

const char* usageText() {
  return "Usage:\n"
         "  drux [OPTIONS] EXPANDED PACKED           pack an expanded image\n"
         "  drux [OPTIONS] --segments S0 S1 S2 PACKED  pack three plain files as an image\n"
         "  drux --info PACKED                       describe a packed image\n"
         "\n"
         "Options:\n"
         "  -1 ... -9        level: -1 fastest, -9 smallest (default -3)\n"
         "  --checksum       store a checksum of each frame's content (default)\n"
         "  --no-checksum    store no checksums\n"
         "  -T N             pack with N threads (0: one per processor; default 1);\n"
         "                   the packed image is the same for every N\n"
         "  --help           show this text\n"
         "  --version        show the version\n"
         "\n"
         "The packed image keeps the expanded image's header, with each segment's file\n"
         "offset, stored size and size rewritten for the packed layout; byte 12 is kept\n"
         "as it was. Exit status: 0 done, 2 bad arguments, 3 unreadable input,\n"
         "4 input that is not a usable image, 5 output that cannot be written.\n";
}

CommandStatus parseArguments(int argc, char** argv, Arguments& args) {
  args = Arguments{};
  bool modeSet = false;
  const auto setMode = [&](Mode mode, std::string_view option) -> CommandStatus {
    if (modeSet && args.mode != mode) return badArguments(std::string(option) + " cannot be combined with another mode");
    args.mode = mode;
    modeSet = true;
    return {};
  };
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      args.paths.emplace_back(arg);
      continue;
    }
    CommandStatus status;
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg.size() == 2 && arg[1] >= '1' && arg[1] <= '9') {
      args.level = arg[1] - '0';
    } else if (arg == "--checksum") {
      args.checksum = true;
    } else if (arg == "--no-checksum") {
      args.checksum = false;
    } else if (arg == "-T") {
      if (i + 1 >= argc) return badArguments("-T needs a thread count");
      status = parseThreads(argv[++i], args.threads);
    } else if (arg.starts_with("-T")) {
      status = parseThreads(arg.substr(2), args.threads);
    } else if (arg == "--segments") {
      status = setMode(Mode::packSegments, arg);
    } else if (arg == "--info") {
      status = setMode(Mode::info, arg);
    } else if (arg == "--help" || arg == "-h") {
      status = setMode(Mode::help, arg);
    } else if (arg == "--version" || arg == "-V") {
      status = setMode(Mode::version, arg);
    } else {
      return badArguments("unknown option '" + std::string(arg) + "'");
    }
    if (!status.ok()) return status;
  }
  if (args.mode == Mode::help || args.mode == Mode::version) return {};
  const std::size_t wanted = pathCountFor(args.mode);
  if (args.paths.size() != wanted) {
    return badArguments(std::string(args.mode == Mode::info ? "--info takes one path"
                                    : args.mode == Mode::packSegments
                                        ? "--segments takes three segment files and the packed image"
                                        : "expected the expanded image and the packed image") +
                        ", got " + std::to_string(args.paths.size()));
  }
  if (args.level == 0) args.level = kDefaultLevel;
  return {};
}

}  // namespace drux::pack::cli
