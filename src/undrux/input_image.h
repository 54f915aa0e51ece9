// The whole packed image in memory, for the life of the process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drux {

struct InputImage {
  const std::uint8_t* bytes;
  std::size_t size;
};

enum class InputStatus { ok, cannotOpen, cannotRead };

// A regular file is mapped: its bytes are then the page cache's own pages, with no copy
// and none of the page faults that a freshly allocated buffer takes while it is filled.
// Anything else (and builds under AddressSanitizer, which must see the buffer's bounds)
// is read whole with one read into a buffer of its length.
InputStatus loadInputImage(const char* path, InputImage* image);

// The tool never releases its image. A caller that loads images again and again in one
// process releases the last one here (and the file a failed read left open).
void releaseInputImage(InputImage* image);

}  // namespace drux
