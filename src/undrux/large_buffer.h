// Heap buffers that the run fills once and reads through: the input image and the
// segment buffer. A large one is aligned to transparent huge pages and asks for them: a
// 4 KiB page fault costs microseconds (far more under virtualisation), and filling such a
// buffer touches every page.
#pragma once

#include <cstddef>

namespace drux {

// At least one byte (so that an empty request still gets a buffer), or nullptr when
// memory cannot be had. Released with std::free.
void* allocateLargeBuffer(std::size_t size);

}  // namespace drux
