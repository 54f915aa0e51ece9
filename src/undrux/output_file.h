// OUT, written with plain file-descriptor I/O and no buffer of the run's own: each write
// reaches the kernel when it is made, so whatever the run wrote before a later failure,
// a crash or a kill is in the file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace drux {

// Creates OUT or opens it as it is, without truncating it: OUT may be PACKED itself,
// which must be read before it is emptied. -1 (errno set) when it cannot be opened for
// writing.
int openOutputFile(const char* path);

// Writes all of bytes at the file's position, going on after short and interrupted
// writes; false (errno set) when the file refuses any of them.
bool appendToOutput(int fd, const std::uint8_t* bytes, std::size_t length);

// The same at `offset`, leaving the file's position alone; a pipe refuses it.
bool overwriteOutput(int fd, const std::uint8_t* bytes, std::size_t length, off_t offset);

}  // namespace drux
