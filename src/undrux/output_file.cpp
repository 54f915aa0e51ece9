#include "undrux/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace drux {
namespace {

constexpr off_t kAtPosition = -1;

bool writeWhole(int fd, const std::uint8_t* bytes, std::size_t length, off_t offset) {
  while (length > 0) {
    const ssize_t count = offset == kAtPosition ? ::write(fd, bytes, length) : ::pwrite(fd, bytes, length, offset);
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (count == 0) {
      // Not seen from files and pipes; reported rather than retried forever.
      errno = EIO;
      return false;
    }
    bytes += count;
    length -= static_cast<std::size_t>(count);
    if (offset != kAtPosition) offset += count;
  }
  return true;
}

}  // namespace

int openOutputFile(const char* path) {
  // The mode fopen's "wb" creates with, before the umask.
  return ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
}

bool appendToOutput(int fd, const std::uint8_t* bytes, std::size_t length) {
  return writeWhole(fd, bytes, length, kAtPosition);
}

bool overwriteOutput(int fd, const std::uint8_t* bytes, std::size_t length, off_t offset) {
  return writeWhole(fd, bytes, length, offset);
}

}  // namespace drux
