// The expansion run of `undrux PACKED OUT`, callable in-process: the tool's main is a
// thin wrapper, and fuzzing and tests run it many times in one process.
#pragma once

#include <cstddef>
#include <cstdio>

#include "undrux/segment_input.h"

namespace drux {

// Exit statuses of the run.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCannotOpenInput = 3;
inline constexpr int kExitCannotReadInput = 4;
inline constexpr int kExitCannotOpenOutput = 5;
inline constexpr int kExitSegmentFailed = 6;
inline constexpr int kExitWriteFailed = 7;
inline constexpr int kExitNotAnImage = 8;

// How the run reads PACKED a frame at a time. The tool uses the defaults; tests make the
// read-ahead small, so that every frame is read in several pieces, each exactly what its
// decode needs next.
struct ExpansionSettings {
  std::size_t readAhead = kDefaultReadAhead;  // see segment_input.h
};

// Runs `undrux argv[1] argv[2]` and returns its exit status. The success line goes to
// messages, every failure line to failures (the tool passes stdout and stderr).
int runExpansion(int argc, char** argv, std::FILE* messages, std::FILE* failures,
                 const ExpansionSettings& settings = {});

// A run that fails leaves its buffers and open files for process exit to reclaim, as the
// tool does. A caller that runs the expansion again in the same process releases them
// here first; the tool itself never calls this.
void releaseAbandonedRun();

}  // namespace drux
