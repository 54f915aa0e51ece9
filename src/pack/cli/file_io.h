// Reading drux's input files, with failures turned into the command's statuses and
// messages. A frame's bytes are mapped where the system allows (MappedRange guards
// against the file shrinking) and read with pread otherwise.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "pack/cli/command_status.h"
#include "pack/cli/mapped_range.h"
#include "pack/frame/frame_writer.h"

namespace drux::pack::cli {

// Two paths name the same file when these agree, whatever links lead to it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// An open regular file, read in ranges.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // kUnreadableInput when the file cannot be opened or is not a regular file (a pipe or
  // a device has no size to check the image against).
  CommandStatus open(const std::string& path);

  const std::string& path() const { return path_; }
  std::uint64_t size() const { return size_; }  // at open
  FileIdentity identity() const { return identity_; }

  // Replaces `to` with the `length` bytes at `offset`. kUnreadableInput when a read fails
  // or the file has shrunk below offset + length since it was opened. Several threads
  // may read at once.
  CommandStatus read(std::uint64_t offset, std::size_t length, Bytes& to) const;
  // The same into `length` bytes at `to`.
  CommandStatus read(std::uint64_t offset, std::size_t length, std::uint8_t* to) const;
  // Maps the `length` bytes at `offset` into `range`; false when they must be read instead.
  bool map(std::uint64_t offset, std::size_t length, MappedRange& range) const {
    return range.map(fd_, offset, length);
  }

  // kUnreadableInput when the file has shrunk, or its content has changed (its size or
  // modification time differ), since it was opened; a new name or mode is no change.
  // Bytes mapped from a file that changes can differ from one read to the next, which
  // would leave a packed frame that does not match its own checksum, so a change fails
  // the run however the bytes were read.
  CommandStatus checkUnchanged() const;

 private:
  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  FileIdentity identity_;
  struct timespec modified_ {};
};

}  // namespace drux::pack::cli
