// Reading drux's input files, with failures turned into the command's statuses and
// messages. Inputs are read with pread into memory rather than mapped: a mapped file that
// shrinks under the reader kills it with SIGBUS, a read just comes back short.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "pack/cli/command_status.h"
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

 private:
  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  FileIdentity identity_;
};

}  // namespace drux::pack::cli
