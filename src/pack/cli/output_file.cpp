#include "pack/cli/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "pack/cli/interrupt_cleanup.h"

namespace drux::pack::cli {
namespace {

// Leaves room in a 255-byte file name for the dot and the mkstemp suffix.
constexpr std::size_t kLongestKeptName = 200;

CommandStatus cannotWrite(const std::string& path, int error) {
  return failure(kWriteFailed, "cannot write " + path + ": " + std::strerror(error != 0 ? error : EIO));
}

}  // namespace

CommandStatus checkOutputPath(const std::string& path, bool force, std::span<const InputFile> inputs) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};  // nothing there yet, or create() tells why not
  const FileIdentity output{info.st_dev, info.st_ino};
  for (const InputFile& input : inputs) {
    if (input.identity() == output)
      return failure(kBadImage, path + " is the same file as the input " + input.path() +
                                    "; drux never writes over its input");
  }
  if (S_ISDIR(info.st_mode)) return cannotWrite(path, EISDIR);
  if (!S_ISREG(info.st_mode)) return failure(kWriteFailed, path + " is not a regular file; drux writes only to files");
  if (!force) return failure(kWriteFailed, path + " already exists; give -f to replace it");
  return {};
}

ReplacingOutput::~ReplacingOutput() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporaryPath_.empty()) {
    ::unlink(temporaryPath_.c_str());
    forgetTemporaryFile();
  }
}

CommandStatus ReplacingOutput::create(const std::string& path) {
  path_ = path;
  installInterruptCleanup();
  const std::filesystem::path target(path);
  const std::string name = target.filename().string().substr(0, kLongestKeptName);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  fd_ = createTemporaryFile((folder / ("." + name + ".XXXXXX")).string(), temporaryPath_);
  if (fd_ < 0) return cannotWrite(path, errno);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd_, 0666 & ~mask) != 0) return fail(errno);
  return {};
}

CommandStatus ReplacingOutput::fail(int error) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(temporaryPath_.c_str());
  forgetTemporaryFile();
  temporaryPath_.clear();
  return cannotWrite(path_, error);
}

CommandStatus ReplacingOutput::writeAt(std::uint64_t offset, ByteView bytes) {
  if (fd_ < 0) return cannotWrite(path_, EBADF);
  while (!bytes.empty()) {
    const ssize_t wrote = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return fail(wrote < 0 ? errno : EIO);
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    offset += static_cast<std::uint64_t>(wrote);
  }
  return {};
}

CommandStatus ReplacingOutput::append(ByteView bytes) {
  if (CommandStatus s = writeAt(size_, bytes); !s.ok()) return s;
  size_ += bytes.size();
  return {};
}

CommandStatus ReplacingOutput::commit() {
  if (fd_ < 0) return cannotWrite(path_, EBADF);
  // Synced before the rename when an older PACKED stands there, so that a crash soon
  // after cannot leave an empty file in its place. A new PACKED replaces nothing and its
  // input is still there, so it does not wait for the disk.
  struct stat older {};
  const bool replacing = ::lstat(path_.c_str(), &older) == 0;
  if (replacing && ::fsync(fd_) != 0) return fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail(errno);
  if (std::rename(temporaryPath_.c_str(), path_.c_str()) != 0) return fail(errno);
  forgetTemporaryFile();
  temporaryPath_.clear();
  return {};
}

}  // namespace drux::pack::cli
