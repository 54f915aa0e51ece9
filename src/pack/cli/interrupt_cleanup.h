// What a run stopped by SIGINT, SIGTERM or SIGHUP undoes before it dies: it removes the
// temporary file that would have become PACKED and erases the progress line. The signal
// is then raised again with its default action, so that the caller sees the run killed
// by it.
#pragma once

#include <string>

namespace drux::pack::cli {

void installInterruptCleanup();

// Creates a file from `pattern` (ending in XXXXXX, as mkstemp takes it) that an
// interrupting signal removes, and puts its name in `path`. Returns the open descriptor,
// or -1 with errno set.
int createTemporaryFile(const std::string& pattern, std::string& path);
// After the temporary file was renamed or removed.
void forgetTemporaryFile();

// `eraser` (a static string) is written to standard error if a signal ends the run;
// nullptr when no line is on screen.
void setLineToErase(const char* eraser);

}  // namespace drux::pack::cli
