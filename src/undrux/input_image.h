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

// Reads the image with read(2) straight into one heap buffer, in every build. The run
// then holds its own copy: nothing done to the file afterwards (OUT opened over it, or
// another process truncating or rewriting it) can change the image or fault on it, and a
// sanitized build sees the buffer's exact bounds.
//
// A regular file is read up to the length it has when opened: bytes appended later are
// not read, and a file that ends sooner (it shrank meanwhile) cannot be read whole.
// Anything else (a pipe, a terminal, a device) is read to its end into a growing buffer.
InputStatus loadInputImage(const char* path, InputImage* image);

// The tool never releases its image. A caller that loads images again and again in one
// process releases the last one here (and the file a failed read left open).
void releaseInputImage(InputImage* image);

}  // namespace drux
