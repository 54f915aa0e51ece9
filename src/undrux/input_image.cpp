#include "undrux/input_image.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "undrux/address_sanitizer.h"

namespace drux {
namespace {

// Never unmapped or freed: the image lives until the process ends. Static storage keeps
// a read buffer reachable until then, so that a leak checker does not report it.
std::uint8_t* readBuffer = nullptr;
std::FILE* unfinishedInput = nullptr;

bool mapWhole(std::FILE* in, InputImage* image) {
  if (DRUX_ADDRESS_SANITIZER) return false;
  struct stat status;
  if (::fstat(::fileno(in), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) return false;
  const auto size = static_cast<std::size_t>(status.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, ::fileno(in), 0);
  if (mapped == MAP_FAILED) return false;
  // The decoder reads each segment stream front to back.
  ::madvise(mapped, size, MADV_SEQUENTIAL);
  image->bytes = static_cast<const std::uint8_t*>(mapped);
  image->size = size;
  return true;
}

bool readWhole(std::FILE* in, InputImage* image) {
  std::fseek(in, 0, SEEK_END);
  const long endPosition = std::ftell(in);
  std::fseek(in, 0, SEEK_SET);
  if (endPosition < 0) return false;
  const auto size = static_cast<std::size_t>(endPosition);
  // One spare byte keeps the allocation non-empty for an empty file.
  readBuffer = static_cast<std::uint8_t*>(std::malloc(size + 1));
  if (readBuffer == nullptr) return false;
  if (std::fread(readBuffer, 1, size, in) != size) return false;
  image->bytes = readBuffer;
  image->size = size;
  return true;
}

}  // namespace

InputStatus loadInputImage(const char* path, InputImage* image) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return InputStatus::cannotOpen;
  // A failed read leaves the file open until the process ends.
  if (!mapWhole(in, image) && !readWhole(in, image)) {
    unfinishedInput = in;
    return InputStatus::cannotRead;
  }
  std::fclose(in);
  return InputStatus::ok;
}

void releaseInputImage(InputImage* image) {
  if (image->bytes != nullptr && image->bytes != readBuffer) {
    ::munmap(const_cast<std::uint8_t*>(image->bytes), image->size);
  }
  std::free(readBuffer);
  readBuffer = nullptr;
  if (unfinishedInput != nullptr) std::fclose(unfinishedInput);
  unfinishedInput = nullptr;
  *image = InputImage{nullptr, 0};
}

}  // namespace drux
