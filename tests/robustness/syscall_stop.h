// Stopping a child at an exact point of its work, the first read of a file or just
// after its first write, so that a test can change the file or kill the child there
// instead of racing it. The child is traced with ptrace(2) up to that point and then
// let go; the tracer looks only at reads and writes on the one file.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <string>

namespace drux::robustness {

struct SyscallStop {
  enum class Moment {
    beforeFirstRead,  // at the entry of the first read(2) or pread(2) of the file
    afterFirstWrite,  // on the return of the first write(2) or pwrite(2) to it
  };
  Moment moment = Moment::beforeFirstRead;
  std::string path;  // the file, by any path that names it
  // Runs while the child is stopped there; the child then goes on, unless this killed it.
  std::function<void(pid_t)> act;
};

// To be called by the child between fork and exec.
void allowTracing();

// Traces the child, which called allowTracing and exec'd, until the stop (where it runs
// stop.act and lets the child go) or the child's end. True when the child ended first:
// *waitStatus and *usage then hold its end, as wait4 gives it.
bool traceToStop(pid_t pid, const SyscallStop& stop, bool* reached, int* waitStatus, rusage* usage);

}  // namespace drux::robustness
