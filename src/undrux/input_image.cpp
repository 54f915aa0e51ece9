#include "undrux/input_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "undrux/address_sanitizer.h"
#include "undrux/large_buffer.h"

namespace drux {
namespace {

// A pipe delivers at most its buffer (64 KiB by default) per read; a first buffer of this
// size holds most images whole, and doubling keeps the copies of growth below one more
// pass over the bytes.
constexpr std::size_t kFirstStreamCapacity = std::size_t{1} << 20;

// Never freed by the tool: the image lives until the process ends. Static storage keeps
// the buffer reachable until then, so that a leak checker does not report it.
std::uint8_t* readBuffer = nullptr;
std::size_t readCapacity = 0;

// Reads into bytes[*filled, capacity) until it is full or the input ends; false on a
// read error.
bool readUntilFullOrEnd(int fd, std::uint8_t* bytes, std::size_t capacity, std::size_t* filled) {
  while (*filled < capacity) {
    const ssize_t count = ::read(fd, bytes + *filled, capacity - *filled);
    if (count > 0) {
      *filled += static_cast<std::size_t>(count);
    } else if (count == 0) {
      return true;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool takeBuffer(std::size_t capacity) {
  readBuffer = static_cast<std::uint8_t*>(allocateLargeBuffer(capacity));
  readCapacity = capacity > 0 ? capacity : 1;
  return readBuffer != nullptr;
}

// Exactly `size` bytes, the file's length when it was opened.
bool readFileOfLength(int fd, std::size_t size) {
  if (!takeBuffer(size)) return false;
  std::size_t filled = 0;
  return readUntilFullOrEnd(fd, readBuffer, size, &filled) && filled == size;
}

// Everything up to the end of the stream, whatever its length; *size is what was read.
bool readStream(int fd, std::size_t* size) {
  if (!takeBuffer(kFirstStreamCapacity)) return false;
  std::size_t filled = 0;
  for (;;) {
    if (!readUntilFullOrEnd(fd, readBuffer, readCapacity, &filled)) return false;
    if (filled < readCapacity) break;
    if (readCapacity > static_cast<std::size_t>(-1) / 2) return false;
    void* grown = std::realloc(readBuffer, readCapacity * 2);
    if (grown == nullptr) return false;
    readBuffer = static_cast<std::uint8_t*>(grown);
    readCapacity *= 2;
  }
  // The unused tail is out of bounds for the decoder, as it would be past an exact buffer.
  markUnusable(readBuffer + filled, readCapacity - filled);
  *size = filled;
  return true;
}

}  // namespace

bool openPackedFile(const char* path, PackedFile* file) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    ::close(fd);
    return false;
  }
  const bool regular = S_ISREG(status.st_mode);
  *file = PackedFile{.fd = fd,
                     .regular = regular,
                     .length = regular ? static_cast<std::uint64_t>(status.st_size) : 0,
                     .device = status.st_dev,
                     .inode = status.st_ino};
  return true;
}

bool readPackedBytes(int fd, std::uint8_t* bytes, std::size_t length, std::uint64_t offset, int* readErrno) {
  std::size_t filled = 0;
  while (filled < length) {
    const ssize_t count = ::pread(fd, bytes + filled, length - filled, static_cast<off_t>(offset + filled));
    if (count > 0) {
      filled += static_cast<std::size_t>(count);
    } else if (count == 0) {
      *readErrno = 0;
      return false;
    } else if (errno != EINTR) {
      *readErrno = errno;
      return false;
    }
  }
  return true;
}

bool loadInputImage(const PackedFile& file, InputImage* image) {
  std::size_t size = 0;
  if (file.regular) {
    size = static_cast<std::size_t>(file.length);
    if (!readFileOfLength(file.fd, size)) return false;
  } else if (!readStream(file.fd, &size)) {
    return false;
  }
  *image = InputImage{readBuffer, size};
  return true;
}

void releaseInputImage(InputImage* image) {
  markUsable(readBuffer, readCapacity);
  std::free(readBuffer);
  readBuffer = nullptr;
  readCapacity = 0;
  *image = InputImage{nullptr, 0};
}

}  // namespace drux
