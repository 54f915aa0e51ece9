/*
 * Runs a command in a forked child whose standard output and error go to temporary files, waits
 * for it, and hands back its status, peak memory and both texts. The argument list, capture files
 * and sanitizer options are prepared before the fork, and the child then redirects, drops root if
 * asked and executes the program. With a stop requested, traceToStop follows the child and may
 * collect its end itself; otherwise wait4 does.
 */
#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "test_support.h"

namespace drux::robustness {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

ChildResult runChild(const std::vector<std::string>& command, const ChildOptions& options) {
  const std::vector<std::string> argv = test::withEmulator(command);
  test::TempDir capture;
  const std::string outPath = capture.file("stdout");
  const std::string errPath = capture.file("stderr");
  // Opened here, so that an unprivileged child can write them whatever the directory's
  // permissions.
  const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<char*> args;
  // The pointers reach into argv's strings, which must stay unchanged until execv.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::string sanitizerOptions;
  if (!options.extraSanitizerOptions.empty()) {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    sanitizerOptions = std::string(inherited != nullptr ? inherited : "") + ":" + options.extraSanitizerOptions;
  }

  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int nullFd = ::open("/dev/null", O_RDONLY);
    if (outFd < 0 || errFd < 0 || nullFd < 0) ::_exit(126);
    ::dup2(nullFd, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    if (options.unprivileged && ::geteuid() == 0) {
      // Groups and gid go first, since after setuid the process no longer has the privilege to
      // change them.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(125);
    }
    if (!sanitizerOptions.empty()) ::setenv("ASAN_OPTIONS", sanitizerOptions.c_str(), 1);
    if (options.stopAt) allowTracing();
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(outFd);
  ::close(errFd);

  ChildResult result;
  int waitStatus = 0;
  rusage usage{};
  if (pid < 0) return result;
  // True means the child's end is already in waitStatus and usage, so wait4 is skipped.
  const bool ended = options.stopAt && traceToStop(pid, *options.stopAt, &result.stopReached, &waitStatus, &usage);
  if (!ended && ::wait4(pid, &waitStatus, 0, &usage) != pid) return result;
  if (WIFEXITED(waitStatus)) result.status = WEXITSTATUS(waitStatus);
  // A child ended by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(waitStatus)) result.status = 128 + WTERMSIG(waitStatus);
  result.maxRssKiB = usage.ru_maxrss;
  result.out = slurp(outPath);
  result.err = slurp(errPath);
  return result;
}

}  // namespace drux::robustness
