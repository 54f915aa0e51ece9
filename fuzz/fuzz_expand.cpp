// The whole expansion run on an arbitrary packed image, in-process: the input is written
// to a file in a private directory under /dev/shm and runExpansion reads it from there
// and writes the expanded image beside it. Every run must end in one of the documented
// outcomes: success with the line "ok N bytes" and an N-byte output, a segment failure
// with a known error text, or the refusal of an image that is too short.
//
// Each segment's decoded size is reduced to at most 8 MiB before the run: a few
// kilobytes of RLE blocks can legitimately decode to gigabytes, which would only measure
// the machine. Huge announced sizes are tested by the robustness suite instead.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "segment_stream/decode_result.h"
#include "undrux/expansion_run.h"
#include "undrux/image_header.h"

namespace {

using drux::fuzz::require;

constexpr std::uint32_t kMaxSegmentSize = 8u << 20;

struct Paths {
  std::string in;
  std::string out;
};

const Paths& paths() {
  static const Paths p = [] {
    char dir[] = "/dev/shm/drux-fuzz-expand-XXXXXX";
    require(mkdtemp(dir) != nullptr, "cannot create a directory under /dev/shm");
    return Paths{std::string(dir) + "/packed.img", std::string(dir) + "/expanded.img"};
  }();
  return p;
}

// The text after "segment I failed: " must be one of the decoder's error texts.
bool isKnownErrorText(const std::string& text) {
  for (unsigned code = 0; code <= drux::kMaxErrorCode; ++code) {
    if (text == drux::ERR_getErrorString(code)) return true;
  }
  return false;
}

struct Captured {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&text, &size);
  std::string finish() {
    std::fclose(stream);
    std::string s(text, size);
    std::free(text);
    return s;
  }
};

long fileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t* image = static_cast<std::uint8_t*>(std::malloc(size + 1));
  if (size > 0) std::memcpy(image, data, size);
  if (size >= drux::kImageHeaderSize) {
    for (unsigned i = 0; i < drux::kSegmentCount; ++i) {
      std::uint8_t* field = image + 24 + 16 * i;
      std::uint32_t value;
      std::memcpy(&value, field, 4);
      value %= kMaxSegmentSize + 1;
      std::memcpy(field, &value, 4);
    }
  }
  const Paths& p = paths();
  std::FILE* f = std::fopen(p.in.c_str(), "wb");
  require(f != nullptr && std::fwrite(image, 1, size, f) == size && std::fclose(f) == 0,
          "cannot write the input file");
  std::free(image);
  std::remove(p.out.c_str());

  Captured messages;
  Captured failures;
  std::string argv0 = "undrux";
  std::string in = p.in;
  std::string out = p.out;
  char* argv[] = {argv0.data(), in.data(), out.data(), nullptr};
  const int status = drux::runExpansion(3, argv, messages.stream, failures.stream);
  drux::releaseAbandonedRun();
  const std::string said = messages.finish();
  const std::string complained = failures.finish();

  if (status == drux::kExitOk) {
    unsigned long printed = 0;
    char tail = 0;
    require(std::sscanf(said.c_str(), "ok %lu bytes%c", &printed, &tail) == 2 && tail == '\n' &&
                said == "ok " + std::to_string(printed) + " bytes\n",
            "success without the success line");
    require(complained.empty(), "success with a failure message");
    require(fileSize(p.out) == static_cast<long>(printed), "the success line does not give the output's size");
  } else if (status == drux::kExitSegmentFailed) {
    require(said.empty(), "a failed segment with a success line");
    require(complained.size() > 19 && complained.compare(0, 8, "segment ") == 0 &&
                complained[8] >= '0' && complained[8] <= '2' && complained.compare(9, 9, " failed: ") == 0 &&
                complained.back() == '\n' &&
                isKnownErrorText(complained.substr(18, complained.size() - 19)),
            "a failed segment without its message");
  } else {
    require(status == drux::kExitNotAnImage && size < drux::kImageHeaderSize, "unexpected exit status");
    require(said.empty() && complained.compare(0, 8, "undrux: ") == 0, "a refused image without its message");
  }
  return 0;
}
