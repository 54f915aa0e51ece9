#include "pack/cli/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace drux::pack::cli {
namespace {

std::string reason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

}  // namespace

InputFile::~InputFile() {
  if (mapping_ != nullptr) ::munmap(mapping_, size_);
}

CommandStatus readWholeFile(const std::string& path, InputFile& out) {
  const auto unreadable = [&](int error) {
    return failure(kUnreadableInput, "cannot read " + path + ": " + reason(error != 0 ? error : EIO));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return unreadable(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? EISDIR : errno != 0 ? errno : EINVAL;
    ::close(fd);
    return unreadable(error);
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size > 0) {
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapping == MAP_FAILED) {
      const int error = errno;
      ::close(fd);
      return unreadable(error);
    }
    out.mapping_ = mapping;
    out.data_ = static_cast<const std::uint8_t*>(mapping);
  }
  out.size_ = size;
  ::close(fd);
  return {};
}

CommandStatus writeWholeFile(const std::string& path, std::span<const ByteView> parts) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return failure(kWriteFailed, "cannot write " + path + ": " + reason(errno));
  int error = 0;
  for (const ByteView part : parts) {
    if (!part.empty() && std::fwrite(part.data(), 1, part.size(), file) != part.size()) {
      error = errno != 0 ? errno : EIO;
      break;
    }
  }
  if (error == 0 && std::fflush(file) != 0) error = errno != 0 ? errno : EIO;
  if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error == 0) return {};
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) std::remove(path.c_str());
  return failure(kWriteFailed, "cannot write " + path + ": " + reason(error));
}

}  // namespace drux::pack::cli
