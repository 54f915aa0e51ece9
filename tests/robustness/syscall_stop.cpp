#include "syscall_stop.h"

#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <filesystem>

namespace drux::robustness {
namespace {

namespace fs = std::filesystem;

// What a syscall stop looks like with PTRACE_O_TRACESYSGOOD.
constexpr int kSyscallTrap = SIGTRAP | 0x80;

// ptrace(2) takes its data as a pointer-sized argument, whatever it holds.
void* asData(long value) { return reinterpret_cast<void*>(value); }

bool isRead(unsigned long long nr) { return nr == SYS_read || nr == SYS_pread64; }
bool isWrite(unsigned long long nr) { return nr == SYS_write || nr == SYS_pwrite64; }

// The file the child's descriptor refers to.
fs::path fileOf(pid_t pid, unsigned long long fd) {
  std::error_code ignored;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ignored);
}

}  // namespace

void allowTracing() { ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr); }

bool traceToStop(pid_t pid, const SyscallStop& stop, bool* reached, int* waitStatus, rusage* usage) {
  *reached = false;
  const fs::path target = fs::weakly_canonical(stop.path);
  // The child stops once after exec, before running anything of the tool.
  if (::wait4(pid, waitStatus, 0, usage) != pid || !WIFSTOPPED(*waitStatus)) return true;
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, asData(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));

  bool writeUnderway = false;
  int pendingSignal = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, asData(pendingSignal));
    pendingSignal = 0;
    if (::wait4(pid, waitStatus, 0, usage) != pid) return true;
    if (!WIFSTOPPED(*waitStatus)) return true;
    if (WSTOPSIG(*waitStatus) != kSyscallTrap) {
      pendingSignal = WSTOPSIG(*waitStatus);  // the child's own signal, passed on
      continue;
    }
    __ptrace_syscall_info info{};
    ::ptrace(PTRACE_GET_SYSCALL_INFO, pid, asData(sizeof info), &info);
    bool here = false;
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      const bool reading = stop.moment == SyscallStop::Moment::beforeFirstRead;
      const bool wanted = reading ? isRead(info.entry.nr) : isWrite(info.entry.nr);
      const bool onTarget = wanted && fileOf(pid, info.entry.args[0]) == target;
      if (reading) here = onTarget;
      else writeUnderway = onTarget;
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
      here = writeUnderway;
    }
    if (here) {
      *reached = true;
      stop.act(pid);
      ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
      return false;
    }
  }
}

}  // namespace drux::robustness
