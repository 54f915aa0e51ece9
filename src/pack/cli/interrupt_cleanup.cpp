#include "pack/cli/interrupt_cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace drux::pack::cli {
namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// The handler reads only these: a fixed buffer and lock-free atomics, no allocation.
char temporaryPath[PATH_MAX];
std::atomic<bool> temporaryActive{false};
std::atomic<const char*> lineToErase{nullptr};

void onInterrupt(int signal) {
  const int savedErrno = errno;
  if (const char* eraser = lineToErase.load()) {
    std::size_t length = 0;
    while (eraser[length] != '\0') ++length;
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, eraser, length);
  }
  if (temporaryActive.load()) ::unlink(temporaryPath);
  // The signal stays blocked while its handler runs, so it arrives again, with the
  // default action, as soon as the handler returns.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  errno = savedErrno;
}

// Keeps the interrupts away from this thread while the temporary name changes hands.
class InterruptsBlocked {
 public:
  InterruptsBlocked() {
    sigset_t set;
    ::sigemptyset(&set);
    for (const int s : kInterrupts) ::sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~InterruptsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  InterruptsBlocked(const InterruptsBlocked&) = delete;
  InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

void installInterruptCleanup() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  ::sigemptyset(&action.sa_mask);
  for (const int s : kInterrupts) ::sigaddset(&action.sa_mask, s);
  for (const int s : kInterrupts) {
    struct sigaction previous {};
    // A signal ignored by whoever started drux (nohup) stays ignored.
    if (::sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

int createTemporaryFile(const std::string& pattern, std::string& path) {
  if (pattern.size() >= sizeof temporaryPath) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const InterruptsBlocked blocked;
  // mkstemp fills in the name inside the buffer the handler reads, so that no moment
  // passes between the file's creation and its registration.
  std::memcpy(temporaryPath, pattern.c_str(), pattern.size() + 1);
  temporaryActive.store(true);
  const int fd = ::mkostemp(temporaryPath, O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    temporaryActive.store(false);
    errno = error;
    return -1;
  }
  path = temporaryPath;
  return fd;
}

void forgetTemporaryFile() {
  const InterruptsBlocked blocked;
  temporaryActive.store(false);
}

void setLineToErase(const char* eraser) { lineToErase.store(eraser); }

}  // namespace drux::pack::cli
