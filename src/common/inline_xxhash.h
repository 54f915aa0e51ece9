// The frame checksum's hash, compiled into the code that calls it rather than called in
// the shared library: inlined and built with this project's optimisation, the 32-byte
// rounds take about a quarter fewer instructions, and every output byte goes through
// them. Every file that reads or embeds the hash's state includes it through here, so the
// state type is the same one everywhere.
#pragma once

#ifndef XXH_INLINE_ALL
#define XXH_INLINE_ALL
#endif
#include <xxhash.h>

#include <cstddef>

namespace drux {

// Feeds the hash through a local copy of its state. The rounds then keep their four
// lanes in registers; on a state that lives elsewhere (as in a context) the compiler
// must store the lanes after every 32 bytes, since those stores might change the input.
[[gnu::always_inline]] inline void updateChecksum(XXH64_state_t* state, const void* data, std::size_t size) {
  XXH64_state_t local = *state;
  XXH64_update(&local, data, size);
  *state = local;
}

}  // namespace drux
