// Running the built tool as a child process, with what the failing-system tests need
// beyond an exit status: its peak memory, a run without root's privileges so that file
// permissions apply even when the suite runs as root, and a stop at an exact system call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "syscall_stop.h"

namespace drux::robustness {

struct ChildOptions {
  // When running as root, switch the child to the unprivileged user `nobody` first.
  bool unprivileged = false;
  // Appended to the child's ASAN_OPTIONS (sanitized builds only).
  std::string extraSanitizerOptions;
  // Stops the child there and acts on it (see syscall_stop.h).
  std::optional<SyscallStop> stopAt;
};

struct ChildResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
  long maxRssKiB = 0;  // the child's peak resident memory
  bool stopReached = false;  // whether the child came to options.stopAt
};

// Cross built, the tool runs through the emulator (see test::withEmulator).
ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

// The uid and gid a child started with `unprivileged` runs as.
inline constexpr unsigned kNobody = 65534;

}  // namespace drux::robustness
