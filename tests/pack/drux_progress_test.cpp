// drux's progress line on a terminal (a pseudo-terminal here): the rate and the time
// left, erased when packing ends or a signal stops it, never an escape code, and nothing
// at all with -q.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "drux_test_images.h"
#include "sample_data.h"

namespace drux::pack {
namespace {

struct TerminalRun {
  int status = -1;      // exit status, or 128 + signal number
  std::string screen;   // everything drux wrote to the terminal
};

// Runs drux with the terminal as its standard error (and output); with `interrupt`,
// sends SIGINT once a progress line with the time left has appeared.
TerminalRun runOnTerminal(const std::vector<std::string>& args, const char* term, bool interrupt) {
  std::vector<std::string> command = {DRUX_PATH};
  command.insert(command.end(), args.begin(), args.end());
  command = test::withEmulator(command);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (term != nullptr) ::setenv("TERM", term, 1);
    else ::unsetenv("TERM");
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  TerminalRun run;
  if (pid < 0) return run;
  bool interrupted = false;
  char buffer[4096];
  for (;;) {
    pollfd ready{terminal, POLLIN, 0};
    if (::poll(&ready, 1, 100) == 0) continue;
    const ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once drux has gone and the terminal has no writer left
    run.screen.append(buffer, static_cast<std::size_t>(got));
    if (interrupt && !interrupted && run.screen.find(" left") != std::string::npos) {
      ::kill(pid, SIGINT);
      interrupted = true;
    }
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

TEST(DruxProgress, ShowsRateAndTimeLeftThenErasesItself) {
  const test::TempDir dir;
  const std::string in = dir.file("in.img");
  Segments segs;
  segs.s[0] = testing::textLike(5, 3 << 20);  // over a second of work at -9
  test::writeFile(in, expandedImage(segs));
  const std::string eraser = "\r" + std::string(72, ' ') + "\r";

  struct Case {
    const char* term;
    std::vector<std::string> options;
    bool interrupt;
    int status;
    bool shown;
  };
  const Case cases[] = {
      {"xterm", {}, false, 0, true},
      {"dumb", {}, true, 128 + SIGINT, true},
      {nullptr, {"-q"}, false, 0, false},
  };
  for (const Case& c : cases) {
    const std::string what = std::string("TERM=") + (c.term != nullptr ? c.term : "(unset)");
    std::vector<std::string> args = c.options;
    for (const std::string& a : {std::string("-9"), std::string("-f"), in, dir.file("out.img")}) args.push_back(a);
    const TerminalRun run = runOnTerminal(args, c.term, c.interrupt);
    EXPECT_EQ(run.status, c.status) << what << ": " << run.screen;
    EXPECT_EQ(run.screen.find('\033'), std::string::npos) << what << ": no escape codes";
    if (!c.shown) {
      EXPECT_EQ(run.screen, "") << what;
      continue;
    }
    EXPECT_EQ(run.screen.rfind("\rdrux: packed ", 0), 0u) << what << ": " << run.screen;
    EXPECT_NE(run.screen.find(" of 3.1 MB ("), std::string::npos) << what << ": " << run.screen;
    EXPECT_NE(run.screen.find(" MB/s, "), std::string::npos) << what << ": " << run.screen;
    EXPECT_NE(run.screen.find(" left"), std::string::npos) << what << ": " << run.screen;
    ASSERT_GE(run.screen.size(), eraser.size()) << what << ": " << run.screen;
    EXPECT_EQ(run.screen.substr(run.screen.size() - eraser.size()), eraser) << what << ": the line is erased last";
  }
}

}  // namespace
}  // namespace drux::pack
