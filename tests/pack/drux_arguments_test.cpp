// drux's option parser, run in-process: every accepted form and what it sets, and every
// refusal with its message and status.
#include <gtest/gtest.h>

#include <thread>

#include "pack/cli/arguments.h"

namespace drux::pack::cli {
namespace {

// Runs the parser on words as main would receive them. The words are taken by value because argv
// needs writable characters, and those pointers are good only until this function returns.
CommandStatus parse(std::vector<std::string> words, Arguments& args) {
  // The program name has to go in before any pointer is taken: inserting moves the strings, which
  // would leave earlier pointers stale.
  words.insert(words.begin(), "drux");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  // argv ends with a null pointer as it does in main, and argc does not count it. Two words give
  // argc 3 and four entries in argv.
  argv.push_back(nullptr);
  return parseArguments(static_cast<int>(words.size()), argv.data(), args);
}

// Joins the words into one line for failure messages. Each word is followed by a space, so a
// message can be appended directly.
std::string describe(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += w + " ";
  return text;
}

TEST(DruxArguments, AcceptedForms) {
  // hardware_concurrency() may return 0 when the count is unknown, hence the floor of 1. This is
  // the thread count the "-T0" row expects.
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  // The words of one command line, without the program name, and the values that parsing them must
  // leave in Arguments.
  struct Case {
    std::vector<std::string> words;
    Mode mode;
    int level;
    unsigned threads;
    bool checksum;
    bool force;
    Verbosity verbosity;
    std::vector<std::string> paths;
  };
  const Verbosity normal = Verbosity::normal;
  // The first row shows the defaults: level 3, one thread, checksum on. Where options disagree,
  // the later one wins, so "-9 --fast" gives level 1. Short options may share a word, as "-9T2"
  // does for level 9 and 2 threads, and options may follow the paths. After "--" every word is a
  // path, even "-9" and "--info".
  const Case cases[] = {
      {{"in", "out"}, Mode::packImage, 3, 1, true, false, normal, {"in", "out"}},
      {{"-9T2", "in", "out"}, Mode::packImage, 9, 2, true, false, normal, {"in", "out"}},
      {{"-T", "4", "-5", "in", "out"}, Mode::packImage, 5, 4, true, false, normal, {"in", "out"}},
      {{"--threads=3", "--level=7", "in", "out"}, Mode::packImage, 7, 3, true, false, normal, {"in", "out"}},
      {{"--threads", "2", "--level", "4", "in", "out"}, Mode::packImage, 4, 2, true, false, normal, {"in", "out"}},
      {{"-T0", "in", "out"}, Mode::packImage, 3, processors, true, false, normal, {"in", "out"}},
      {{"--best", "in", "out"}, Mode::packImage, 9, 1, true, false, normal, {"in", "out"}},
      {{"-9", "--fast", "in", "out"}, Mode::packImage, 1, 1, true, false, normal, {"in", "out"}},
      {{"in", "out", "-2", "--no-checksum"}, Mode::packImage, 2, 1, false, false, normal, {"in", "out"}},
      {{"--no-checksum", "--checksum", "in", "out"}, Mode::packImage, 3, 1, true, false, normal, {"in", "out"}},
      {{"-fkq", "in", "out"}, Mode::packImage, 3, 1, true, true, Verbosity::quiet, {"in", "out"}},
      {{"--force", "--keep", "--quiet", "--verbose", "in", "out"}, Mode::packImage, 3, 1, true, true,
       Verbosity::verbose, {"in", "out"}},
      {{"--", "-9", "--info"}, Mode::packImage, 3, 1, true, false, normal, {"-9", "--info"}},
      {{"--segments", "-1", "a", "b", "c", "d"}, Mode::packSegments, 1, 1, true, false, normal, {"a", "b", "c", "d"}},
      {{"--info", "x"}, Mode::info, 3, 1, true, false, normal, {"x"}},
      {{"-tv", "a", "b"}, Mode::test, 3, 1, true, false, Verbosity::verbose, {"a", "b"}},
      {{"--test", "-q", "a"}, Mode::test, 3, 1, true, false, Verbosity::quiet, {"a"}},
      {{"-h"}, Mode::help, 0, 1, true, false, normal, {}},
      {{"--info", "--help"}, Mode::help, 0, 1, true, false, normal, {}},
      {{"-V"}, Mode::version, 0, 1, true, false, normal, {}},
      {{"--version", "a", "b", "c"}, Mode::version, 0, 1, true, false, normal, {}},
  };
  for (const Case& c : cases) {
    // A fresh Arguments for every row, so that no row sees values set by the one before.
    Arguments args;
    const CommandStatus status = parse(c.words, args);
    const std::string what = describe(c.words);
    // A refused row ends the whole test, since the fields of a failed parse have nothing to be
    // compared with.
    ASSERT_TRUE(status.ok()) << what << status.message;
    EXPECT_EQ(args.mode, c.mode) << what;
    // For help and version only the mode counts. The other values in those rows, such as level 0,
    // are fillers and are not compared.
    if (c.mode == Mode::help || c.mode == Mode::version) continue;
    EXPECT_EQ(args.level, c.level) << what;
    EXPECT_EQ(args.threads, c.threads) << what;
    EXPECT_EQ(args.checksum, c.checksum) << what;
    EXPECT_EQ(args.force, c.force) << what;
    EXPECT_EQ(args.verbosity, c.verbosity) << what;
    EXPECT_EQ(args.paths, c.paths) << what;
  }
}

// Every refused form must give the bad-arguments status and a message that begins with the text in
// its row.
TEST(DruxArguments, Refusals) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  // The digits of a level are read together: "-10" is level 10 and out of range, not -1 followed
  // by an unknown option 0. In "-9x" the level is accepted and the message names only the "x".
  // Thread counts are tried just outside the range, with 257 and -1. Options for packing are
  // refused in the --info and -t modes whether they come before or after the mode.
  const Case cases[] = {
      {{"-0", "in", "out"}, "level must be 1 to 9"},
      {{"-10", "in", "out"}, "level must be 1 to 9"},
      {{"-19", "in", "out"}, "level must be 1 to 9"},
      {{"in", "out", "-22"}, "level must be 1 to 9"},
      {{"-f10", "in", "out"}, "level must be 1 to 9"},
      {{"--level=22", "in", "out"}, "level must be 1 to 9"},
      {{"--level=0", "in", "out"}, "level must be 1 to 9"},
      {{"--level=five", "in", "out"}, "level must be 1 to 9"},
      {{"-T", "two", "in", "out"}, "-T takes a thread count from 0 to 256, not 'two'"},
      {{"--threads=257", "in", "out"}, "-T takes a thread count from 0 to 256, not '257'"},
      {{"-T-1", "in", "out"}, "-T takes a thread count from 0 to 256, not '-1'"},
      {{"in", "out", "-T"}, "-T needs a thread count"},
      {{"in", "out", "--level"}, "--level needs a value"},
      {{"-x", "in", "out"}, "unknown option '-x'"},
      {{"-9x", "in", "out"}, "unknown option '-x'"},
      {{"--fastest", "in", "out"}, "unknown option '--fastest'"},
      {{"--info", "--segments", "x"}, "--segments cannot be combined with another mode"},
      {{"-t", "--info", "x"}, "--info cannot be combined with another mode"},
      {{"--info", "x", "-9"}, "--info does not pack, so -9 has no use there"},
      {{"-t", "--no-checksum", "x"}, "-t does not pack, so --no-checksum has no use there"},
      {{"-t", "-T2", "x"}, "-t does not pack, so -T has no use there"},
      {{"-f", "--info", "x"}, "--info does not pack, so -f has no use there"},
      {{"-", "out"}, "'-' is not supported: drux reads and writes files, so give their paths"},
      {{"in", "-"}, "'-' is not supported"},
      {{}, "expected the expanded image and the packed image, got 0"},
      {{"in", "out", "more"}, "expected the expanded image and the packed image, got 3"},
      {{"--segments", "a", "b", "out"}, "--segments takes three segment files and the packed image, got 3"},
      {{"--info"}, "--info takes one path, got 0"},
      {{"-t"}, "-t takes one or more packed images, got 0"},
  };
  for (const Case& c : cases) {
    Arguments args;
    const CommandStatus status = parse(c.words, args);
    EXPECT_EQ(status.status, kBadArguments) << describe(c.words);
    // rfind with position 0 can match only at the start, so it returns 0 exactly when the message
    // begins with the expected text. That lets a row give just the opening, as the one for "in",
    // "-" does.
    EXPECT_EQ(status.message.rfind(c.message, 0), 0u) << describe(c.words) << ": " << status.message;
  }
}

}  // namespace
}  // namespace drux::pack::cli
