#include "pack/cli/file_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace drux::pack::cli {
namespace {

std::string reason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

}  // namespace

CommandStatus readWholeFile(const std::string& path, Bytes& out) {
  const auto unreadable = [&](int error) { return failure(kUnreadableInput, "cannot read " + path + ": " + reason(error)); };
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return unreadable(errno);
  struct stat info {};
  if (::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    std::fclose(file);
    return unreadable(error != 0 ? error : EINVAL);
  }
  out.resize(static_cast<std::size_t>(info.st_size));
  const std::size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), file);
  const int error = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (got != out.size()) return unreadable(error != 0 ? error : EIO);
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
