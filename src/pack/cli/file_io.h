// Whole-file reads and writes for the drux command, with failures turned into the
// command's statuses and messages.
#pragma once

#include <span>
#include <string>

#include "pack/cli/command_status.h"
#include "pack/frame/frame_writer.h"

namespace drux::pack::cli {

// A whole input file, mapped into memory read-only: packing reads every byte once, so
// mapping spares both the copy of a read and the clearing of a fresh buffer.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  ByteView bytes() const { return {data_, size_}; }

 private:
  friend CommandStatus readWholeFile(const std::string& path, InputFile& out);
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  void* mapping_ = nullptr;
};

// kUnreadableInput when the file cannot be opened or read whole.
CommandStatus readWholeFile(const std::string& path, InputFile& out);

// Writes the parts one after another into a new (or truncated) file. Every write, the
// flush and the close are checked; on failure (kWriteFailed) a regular file left half
// written is removed.
CommandStatus writeWholeFile(const std::string& path, std::span<const ByteView> parts);

}  // namespace drux::pack::cli
