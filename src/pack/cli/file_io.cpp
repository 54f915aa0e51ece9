/*
 * Opens one regular file and serves reads of byte ranges from it, keeping the size, identity and
 * modification time seen at open. Those values are the baseline for checkUnchanged, so open must
 * succeed before the other calls. Reads carry their own offset and move no shared file position,
 * which lets threads share the descriptor.
 */
#include "pack/cli/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace drux::pack::cli {

// Also closes a descriptor that open obtained before refusing the file, such as a directory's.
InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

CommandStatus InputFile::open(const std::string& path) {
  path_ = path;
  const auto unreadable = [&](const std::string& why) { return failure(kUnreadableInput, "cannot read " + path + ": " + why); };
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return unreadable(std::strerror(errno));
  struct stat info {};
  // Asks the descriptor, not the path, so the facts belong to the opened file even if the path is
  // renamed meanwhile.
  if (::fstat(fd_, &info) != 0) return unreadable(std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return unreadable(std::strerror(EISDIR));
  if (!S_ISREG(info.st_mode)) return unreadable("not a regular file");
  size_ = static_cast<std::uint64_t>(info.st_size);
  identity_ = FileIdentity{info.st_dev, info.st_ino};
  modified_ = info.st_mtim;
  return {};
}

CommandStatus InputFile::checkUnchanged() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return failure(kUnreadableInput, "cannot read " + path_ + ": " + std::strerror(errno));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size < size_)
    return failure(kUnreadableInput, path_ + " shrank while drux read it: it ends at byte " + std::to_string(size) +
                                         ", not " + std::to_string(size_));
  // Nanoseconds are compared too, to catch a rewrite of equal length within the same second.
  if (size != size_ || info.st_mtim.tv_sec != modified_.tv_sec || info.st_mtim.tv_nsec != modified_.tv_nsec)
    return failure(kUnreadableInput, path_ + " changed while drux read it");
  return {};
}

CommandStatus InputFile::read(std::uint64_t offset, std::size_t length, Bytes& to) const {
  to.resize(length);
  return read(offset, length, to.data());
}

CommandStatus InputFile::read(std::uint64_t offset, std::size_t length, std::uint8_t* to) const {
  std::size_t done = 0;
  // pread may return less than asked: with 60 of 100 bytes read, the next call asks for 40 at
  // offset + 60. A length of 0 succeeds without a call.
  while (done < length) {
    const ssize_t got = ::pread(fd_, to + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failure(kUnreadableInput, "cannot read " + path_ + ": " + std::strerror(errno));
    // End of file with bytes still owed; without this exit the loop would never finish.
    if (got == 0) {
      // The read may have started past the new end, so the end is asked for.
      struct stat info {};
      const std::uint64_t end = ::fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : offset + done;
      return failure(kUnreadableInput, path_ + " shrank while drux read it: it ends at byte " + std::to_string(end) +
                                           ", not " + std::to_string(offset + length));
    }
    done += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace drux::pack::cli
