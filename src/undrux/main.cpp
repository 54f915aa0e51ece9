// undrux PACKED OUT: expands a packed image (see expansion_run.h for the run itself).

#include <csignal>
#include <cstdio>

#include "undrux/expansion_run.h"

int main(int argc, char** argv) {
  // A pipe as OUT whose reader has gone is a failed write like any other (status 7 and
  // its message), not a reason to end the run by a signal.
  std::signal(SIGPIPE, SIG_IGN);
  return drux::runExpansion(argc, argv, stdout, stderr);
}
