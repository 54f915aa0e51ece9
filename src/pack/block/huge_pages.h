// Large buffers that are filled once from start to end (packed streams, match finder
// tables) fault in one 4 KiB page at a time, and on a virtual machine each fault is
// dear. Asking for transparent huge pages turns 512 of those faults into one.
#pragma once

#include <cstddef>

namespace drux::pack {

// Advises huge pages for the whole 2 MiB-aligned pages inside [start, start + size).
// Only a hint: nothing changes where the system does not offer them.
void adviseHugePages(void* start, std::size_t size);

}  // namespace drux::pack
