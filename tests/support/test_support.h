// Helpers shared by the test suites: running a program and capturing what it says,
// temporary directories, files, and decoding a segment stream into a buffer that ends
// exactly at its capacity (so the sanitizers see any write past it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "segment_stream/decode_result.h"

namespace drux::test {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

Bytes bytesOf(std::string_view text);

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::optional<Bytes> readFile(const std::string& path);
bool writeFile(const std::string& path, ByteView bytes);

struct CommandResult {
  int status = -1;  // exit status, or 128 + signal number when killed by a signal
  std::string out;
  std::string err;
};

struct CommandOptions {
  // Caps what the program may allocate, so that large allocations fail (0: no cap).
  std::size_t memoryLimitMiB = 0;
};

// The command that runs a built program: argv itself, or argv behind the emulator when
// the suite was cross built. The host's shell (kHostShell) runs as it is.
std::vector<std::string> withEmulator(const std::vector<std::string>& argv);

// The host shell, for tests that need redirections or limits around a built program;
// the program's path inside the script goes through shellWord().
inline constexpr const char* kHostShell = "/bin/sh";

// A built program's path as a shell script starts it: behind the emulator when cross
// built. Use it unquoted.
std::string shellWord(const std::string& programPath);

// Runs argv[0] with the given arguments (no shell), capturing standard output and error.
// A built program runs through withEmulator.
CommandResult runCommand(const std::vector<std::string>& argv, const CommandOptions& options = {});

struct DecodeOutcome {
  DecodeResult result = 0;
  Bytes output;  // the first min(result, capacity) bytes when result is a count

  bool ok() const { return !isError(result); }
  std::string name() const { return resultName(result); }
};

// Decodes a segment stream into a fresh buffer of exactly `capacity` bytes, from a copy
// of the stream of exactly its length. nullDestination passes no buffer at all.
DecodeOutcome decodeStream(ByteView stream, std::size_t capacity, bool nullDestination = false);
// Decodes with a capacity of expected.size() and tells whether the output is expected.
bool decodesTo(ByteView stream, ByteView expected);

}  // namespace drux::test
