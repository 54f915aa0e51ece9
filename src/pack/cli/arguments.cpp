/*
 * Turns the command line into an Arguments value in three stages. A scan of the raw argv first
 * refuses levels of several digits, then a getopt_long loop fills in the fields, and last come the
 * checks that need the whole line: which options go with the mode, how many paths there are, and
 * the default level. Each helper returns a CommandStatus, and the first failure ends the parse
 * with its message. Help and version requests return before the path checks.
 */
#include "pack/cli/arguments.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <string_view>

#include "pack/block/compression_level.h"
#include "pack/block/parallel_compressor.h"

namespace drux::pack::cli {
namespace {

// Long-only options get codes above the range of characters.
enum LongOnly : int { kLevel = 256, kFast, kBest, kChecksum, kNoChecksum, kInfo, kSegments };

// The leading ':' makes getopt report a missing argument apart from an unknown option.
constexpr const char* kShortOptions = ":0123456789T:fqvtkhV";

// Options that also have a letter return that letter, so both spellings share one case in
// parseArguments. The null flag pointers make getopt_long return the code instead of storing it,
// and the row of zeros ends the table.
constexpr option kLongOptions[] = {
    {"level", required_argument, nullptr, kLevel},
    {"fast", no_argument, nullptr, kFast},
    {"best", no_argument, nullptr, kBest},
    {"threads", required_argument, nullptr, 'T'},
    {"force", no_argument, nullptr, 'f'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"test", no_argument, nullptr, 't'},
    {"keep", no_argument, nullptr, 'k'},
    {"checksum", no_argument, nullptr, kChecksum},
    {"no-checksum", no_argument, nullptr, kNoChecksum},
    {"info", no_argument, nullptr, kInfo},
    {"segments", no_argument, nullptr, kSegments},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

CommandStatus badArguments(std::string message) {
  return failure(kBadArguments, std::move(message) + " (try 'drux --help')");
}

// Shared by the scan, by -0 and by parseLevel, so a bad level gets the same message however it is
// written.
CommandStatus badLevel() { return failure(kBadArguments, "level must be 1 to 9"); }

// Asks kShortOptions itself, so the scan and getopt agree on which letters take an argument: 'T'
// is followed by ':' there, 'f' by 'q'. The leading ':' is skipped, and an unknown letter gives
// false.
bool takesArgument(char c) {
  const char* at = std::strchr(kShortOptions + 1, c);
  return c != ':' && at != nullptr && at[1] == ':';
}

// getopt reads "-19" as -1 then -9, so a level written with several digits would pass as
// its last digit. Such a run is found here first: a level has one digit.
bool hasMultiDigitLevel(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Whatever follows "--" is a path, even one named "-19".
    if (arg == "--") return false;
    // Passes over paths, a lone "-" and long options; the value of --level=19 is left to
    // parseLevel.
    if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') continue;
    std::size_t digits = 0;
    for (std::size_t k = 1; k < arg.size(); ++k) {
      // Only adjacent digits count. "-19" reaches 2 and is refused, while "-1f9" falls back to 0
      // at 'f' and passes, the later 9 then setting the level.
      digits = std::isdigit(static_cast<unsigned char>(arg[k])) ? digits + 1 : 0;
      if (digits > 1) return true;
      // The rest of the element belongs to this option, so the digits of "-T16" are a thread
      // count, not a level.
      if (takesArgument(arg[k])) {
        if (k + 1 == arg.size()) ++i;  // the argument is the next element
        break;
      }
    }
  }
  return false;
}

// Writes `level` only on success, so a refused value leaves the earlier one in place.
CommandStatus parseLevel(std::string_view text, int& level) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so "5x" yields 5 with `end` short of
  // the text's end, and that is what refuses it.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !validLevel(value)) return badLevel();
  level = value;
  return {};
}

// Parsing into an unsigned type refuses a minus sign, and a number too large for it comes back as
// an error in `ec`. 256 is accepted and 257 is not; 0 passes too and is left to threadCountFor to
// resolve.
CommandStatus parseThreads(std::string_view text, unsigned& threads) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > kMaxThreads)
    return badArguments("-T takes a thread count from 0 to " + std::to_string(kMaxThreads) + ", not '" +
                        std::string(text) + "'");
  threads = threadCountFor(value);
  return {};
}

CommandStatus checkPathCount(const Arguments& args) {
  const std::size_t count = args.paths.size();
  const std::string got = ", got " + std::to_string(count);
  // There is no default case, so a compiler that warns about unhandled enumerators can point here
  // when a mode is added.
  switch (args.mode) {
    case Mode::packImage:
      return count == 2 ? CommandStatus{} : badArguments("expected the expanded image and the packed image" + got);
    case Mode::packSegments:
      return count == 4 ? CommandStatus{}
                        : badArguments("--segments takes three segment files and the packed image" + got);
    case Mode::info:
      return count == 1 ? CommandStatus{} : badArguments("--info takes one path" + got);
    case Mode::test:
      return count >= 1 ? CommandStatus{} : badArguments("-t takes one or more packed images" + got);
    case Mode::help:
    case Mode::version:
      return {};
  }
  return {};
}

}  // namespace

// The level range, the defaults and the exit statuses are plain text here, so a change to
// kDefaultLevel, to the initial values in Arguments or to ExitStatus has to be repeated by hand.
const char* usageText() {
  return "Usage:\n"
         "  drux [OPTIONS] EXPANDED PACKED               pack an expanded image\n"
         "  drux [OPTIONS] --segments S0 S1 S2 PACKED    pack three plain files as an image\n"
         "  drux --info PACKED                           describe a packed image\n"
         "  drux -t PACKED...                            check packed images\n"
         "\n"
         "Options:\n"
         "  -1 ... -9, --level=N  level: 1 fastest, 9 smallest (default 3)\n"
         "      --fast            level 1\n"
         "      --best            level 9\n"
         "  -T, --threads=N       pack with N threads (0: one per processor; default 1);\n"
         "                        the packed image is the same for every N\n"
         "      --checksum        store a checksum of each frame's content (default)\n"
         "      --no-checksum     store no checksums\n"
         "  -f, --force           replace an existing PACKED; pack an image whose\n"
         "                        segments look packed already\n"
         "  -k, --keep            keep the input (drux always does)\n"
         "  -q, --quiet           no progress line\n"
         "  -v, --verbose         a summary after packing; an \"ok\" line per image with -t\n"
         "      --segments        pack three plain files as the segments of an image\n"
         "      --info            describe a packed image\n"
         "  -t, --test            decode every segment of each image, checksums included,\n"
         "                        and write nothing\n"
         "  -h, --help            show this text\n"
         "  -V, --version         show the version and the license\n"
         "      --                end of options: what follows are paths\n"
         "\n"
         "PACKED is written to a temporary file beside it and renamed into place once\n"
         "complete, so a failed or interrupted run leaves any older PACKED as it was.\n"
         "drux refuses to replace an existing PACKED without -f, to write over one of its\n"
         "inputs, and to read or write '-' (give paths). The packed image keeps the\n"
         "expanded image's header, with each segment's file offset, stored size and size\n"
         "rewritten for the packed layout; byte 12 is kept as it was.\n"
         "\n"
         "Exit status: 0 done (with -t: every image sound), 2 bad arguments, 3 unreadable\n"
         "input, 4 input that is not a usable image (with -t: a damaged image), 5 output\n"
         "that cannot or may not be written, 6 not enough memory; killed by a signal when\n"
         "interrupted.\n";
}

CommandStatus parseArguments(int argc, char** argv, Arguments& args) {
  // Options only overwrite what they name, so values left from an earlier parse would otherwise
  // survive.
  args = Arguments{};
  if (hasMultiDigitLevel(argc, argv)) return badLevel();

  // Tells the default packImage from a mode that was asked for. Repeating -t is accepted, but -t
  // followed by --info fails.
  bool modeSet = false;
  const auto setMode = [&](Mode mode, std::string_view option) -> CommandStatus {
    if (modeSet && args.mode != mode) return badArguments(std::string(option) + " cannot be combined with another mode");
    args.mode = mode;
    modeSet = true;
    return {};
  };
  bool help = false;
  bool version = false;
  // It can be judged only after the loop, because the mode may come later than the option, as in
  // "-f -t image".
  std::string packingOption;  // the first option that only packing uses, for --info and -t
  const auto packingOnly = [&](std::string name) {
    if (packingOption.empty()) packingOption = std::move(name);
  };

  optind = 0;  // a full restart of getopt, so that the parser can run more than once
  // Silences getopt's own messages; errors reach the user through the returned status alone.
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (c == -1) break;
    CommandStatus status;
    switch (c) {
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        // '0' is listed among the short options so that "-0" gets the message about levels, not
        // the one about unknown options.
        if (c == '0') return badLevel();
        // The last level option wins: "--best -2" packs at level 2.
        args.level = c - '0';
        packingOnly(std::string("-") + static_cast<char>(c));
        break;
      case kLevel:
        status = parseLevel(optarg, args.level);
        packingOnly("--level");
        break;
      case kFast:
        args.level = kMinLevel;
        packingOnly("--fast");
        break;
      case kBest:
        args.level = kMaxLevel;
        packingOnly("--best");
        break;
      case 'T':
        status = parseThreads(optarg, args.threads);
        packingOnly("-T");
        break;
      case kChecksum:
      case kNoChecksum:
        args.checksum = c == kChecksum;
        packingOnly(c == kChecksum ? "--checksum" : "--no-checksum");
        break;
      case 'f':
        args.force = true;
        packingOnly("-f");
        break;
      case 'q':
        // Not recorded as a packing option, since -q and -v are accepted with -t and --info as
        // well. The last of the two wins.
        args.verbosity = Verbosity::quiet;
        break;
      case 'v':
        args.verbosity = Verbosity::verbose;
        break;
      case 'k':  // drux never removes its input
        break;
      case 't':
        status = setMode(Mode::test, "-t");
        break;
      case kInfo:
        status = setMode(Mode::info, "--info");
        break;
      case kSegments:
        status = setMode(Mode::packSegments, "--segments");
        break;
      case 'h':
        // Only noted here, not passed to setMode, so --help combines with any mode. The loop goes
        // on, and a bad option after it still fails.
        help = true;
        break;
      case 'V':
        version = true;
        break;
      // --threads shares the code 'T', so both spellings get the first message. For --level, the
      // element getopt has just passed is the option itself.
      case ':':
        return badArguments(optopt == 'T' ? "-T needs a thread count"
                                          : std::string(argv[optind - 1]) + " needs a value");
      // For an unknown letter getopt leaves it in optopt, so "-tx" is reported as '-x'. An unknown
      // long option leaves 0 there, and the whole element is quoted.
      default:
        return badArguments("unknown option '" +
                            (optopt != 0 ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1])) +
                            "'");
    }
    if (!status.ok()) return status;
  }
  // Comes before the path checks because "drux --help" has no paths. Help wins when both are
  // given.
  if (help || version) {
    args.mode = help ? Mode::help : Mode::version;
    return {};
  }
  // GNU getopt moves the paths behind the options as it goes, so by now they run from optind to
  // the end.
  args.paths.assign(argv + optind, argv + argc);
  // getopt treats a lone "-" as a path, so it arrives here, even from behind "--". A file of that
  // name can still be given as "./-".
  if (std::find(args.paths.begin(), args.paths.end(), "-") != args.paths.end())
    return badArguments("'-' is not supported: drux reads and writes files, so give their paths");
  if ((args.mode == Mode::info || args.mode == Mode::test) && !packingOption.empty())
    return badArguments(std::string(args.mode == Mode::info ? "--info" : "-t") + " does not pack, so " +
                        packingOption + " has no use there");
  if (CommandStatus s = checkPathCount(args); !s.ok()) return s;
  // 0 still means that no option set a level, as -0 was refused above.
  if (args.level == 0) args.level = kDefaultLevel;
  return {};
}

}  // namespace drux::pack::cli
