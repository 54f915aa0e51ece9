/*
 * Gives the test suites their file, process and decoding helpers, reporting outcomes as return
 * values and leaving the judgement to the caller. A command first gets any emulator prefix, then
 * runs in a forked child whose output goes to files in a temporary directory. The parent waits for
 * the child before reading those files, and the directory disappears when the call returns.
 * Decoding has no child process: it calls the decoder directly on heap buffers.
 */
#include "test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "segment_stream/segment_stream.h"

namespace drux::test {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "drux-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the pattern must be a writable string, and afterwards it
  // holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // Taking an error_code keeps a failed removal from throwing out of the destructor, which would
  // end the test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// An unopenable file gives nullopt, while an empty one gives an empty vector.
std::optional<Bytes> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFile(const std::string& path, ByteView bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

namespace {

std::string slurp(const std::string& path) {
  const auto bytes = readFile(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A sanitized program reports each allocation it refuses before returning null; that
// note is the sanitizer's, not the program's, so it is left out of what the program said.
std::string withoutAllocatorNotes(const std::string& err) {
#ifdef DRUX_SANITIZED
  std::string kept;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    // The newline stays with its line: "a\nb" is cut into [0,2) and [2,3), and a last line without
    // one ends at err.size().
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(start, end - start);
    if (line.find("WARNING: AddressSanitizer failed to allocate") == std::string::npos) kept += line;
    start = end;
  }
  return kept;
#else
  return err;
#endif
}

}  // namespace

std::vector<std::string> withEmulator(const std::vector<std::string>& argv) {
  std::vector<std::string> command;
#ifdef DRUX_TOOL_EMULATOR
  if (argv.empty() || argv[0] != kHostShell) {
    std::istringstream words(DRUX_TOOL_EMULATOR);
    for (std::string word; words >> word;) command.push_back(word);
  }
#endif
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

std::string shellWord(const std::string& programPath) {
  std::string word;
  for (const std::string& part : withEmulator({programPath})) {
    if (!word.empty()) word.push_back(' ');
    word.append("'").append(part).append("'");
  }
  return word;
}

CommandResult runCommand(const std::vector<std::string>& command, const CommandOptions& options) {
  const std::vector<std::string> argv = withEmulator(command);
  // Must outlive both slurp calls below. The child leaves through execv or _exit, so it never runs
  // this destructor.
  TempDir capture;
  const std::string outPath = capture.file("stdout");
  const std::string errPath = capture.file("stderr");

  std::vector<char*> args;
  // These pointers refer into argv's strings, so argv must stay unchanged until the exec.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // A sanitized program reserves far more address space than it uses, so it is capped
  // through its allocator instead of the address-space limit.
  std::string sanitizerOptions;
  if (options.memoryLimitMiB > 0) {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    // Inherited options are kept in front. With none set and a limit of 64 this gives
    // ":max_allocation_size_mb=64".
    sanitizerOptions = std::string(inherited != nullptr ? inherited : "") +
                       ":max_allocation_size_mb=" + std::to_string(options.memoryLimitMiB);
  }

  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int nullFd = ::open("/dev/null", O_RDONLY);
    // Status 126 means the redirections could not be set up, and 127 below means the exec failed.
    if (outFd < 0 || errFd < 0 || nullFd < 0) ::_exit(126);
    ::dup2(nullFd, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    if (options.memoryLimitMiB > 0) {
#if defined(DRUX_SANITIZED)
      ::setenv("ASAN_OPTIONS", sanitizerOptions.c_str(), 1);
#elif defined(DRUX_TOOL_EMULATOR)
      // The emulator's own mappings would not fit the limit: it caps the address space it
      // gives the program instead.
      ::setenv("QEMU_RESERVED_VA", (std::to_string(options.memoryLimitMiB) + "M").c_str(), 1);
#else
      // Shifting by 20 turns MiB into bytes: 64 becomes 67108864.
      const rlim_t bytes = static_cast<rlim_t>(options.memoryLimitMiB) << 20;
      const rlimit limit{bytes, bytes};
      ::setrlimit(RLIMIT_AS, &limit);
#endif
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  CommandResult result;
  int waitStatus = 0;
  // If fork or the wait fails, status stays -1 and both texts stay empty.
  if (pid < 0 || ::waitpid(pid, &waitStatus, 0) != pid) return result;
  if (WIFEXITED(waitStatus)) result.status = WEXITSTATUS(waitStatus);
  // A child killed by SIGKILL (9) gives 137, the same value as a plain exit with 137.
  if (WIFSIGNALED(waitStatus)) result.status = 128 + WTERMSIG(waitStatus);
  result.out = slurp(outPath);
  result.err = withoutAllocatorNotes(slurp(errPath));
  return result;
}

DecodeOutcome decodeStream(ByteView stream, std::size_t capacity, bool nullDestination) {
  // Exact-size heap copies: a read or write one byte past either end is a sanitizer error.
  const std::unique_ptr<std::uint8_t[]> src(new std::uint8_t[stream.size()]);
  std::copy(stream.begin(), stream.end(), src.get());
  const std::unique_ptr<std::uint8_t[]> dst(nullDestination ? nullptr : new std::uint8_t[capacity]);

  DecodeOutcome outcome;
  // The capacity is passed on unchanged even when dst is null.
  outcome.result = decompressSegment(dst.get(), capacity, src.get(), stream.size());
  if (!isError(outcome.result) && dst) {
    // Bounds the copy to the buffer: a result of 10 with a capacity of 8 copies 8 bytes, while
    // outcome.result still says 10.
    const std::size_t produced = std::min<std::size_t>(outcome.result, capacity);
    outcome.output.assign(dst.get(), dst.get() + produced);
  }
  return outcome;
}

bool decodesTo(ByteView stream, ByteView expected) {
  const DecodeOutcome outcome = decodeStream(stream, expected.size());
  // The count is compared as well because output is cut at the capacity, so an overlong result
  // could otherwise match.
  return outcome.ok() && outcome.result == expected.size() &&
         std::equal(outcome.output.begin(), outcome.output.end(), expected.begin(), expected.end());
}

}  // namespace drux::test
