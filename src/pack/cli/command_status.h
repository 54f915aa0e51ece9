// How a drux command ends: an exit status and, on failure, the message printed after
// "drux: " on standard error.
#pragma once

#include <string>

namespace drux::pack::cli {

enum ExitStatus : int {
  kSuccess = 0,
  kBadArguments = 2,
  kUnreadableInput = 3,
  kBadImage = 4,
  kWriteFailed = 5,
  kOutOfMemory = 6,
};

struct CommandStatus {
  ExitStatus status = kSuccess;
  std::string message;

  bool ok() const { return status == kSuccess; }
};

inline CommandStatus failure(ExitStatus status, std::string message) { return {status, std::move(message)}; }

}  // namespace drux::pack::cli
