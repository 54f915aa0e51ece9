// The frame checksum's hash, compiled into the code that calls it rather than called in
// the shared library, so that its rounds can run with the state in registers: every
// output byte goes through them. Every file that reads or embeds the hash's state
// includes it through here, so the state type is the same one everywhere.
#pragma once

#ifndef XXH_INLINE_ALL
#define XXH_INLINE_ALL
#endif
#include <xxhash.h>

#include <cstddef>

namespace drux {

inline constexpr std::size_t kChecksumStripe = 32;  // the hash's round: 8 bytes into each of 4 lanes

// Feeds the hash. While nothing waits in the state's buffer (always, when every piece is
// a whole number of stripes, as blocks mostly are), the whole stripes go through the
// hash's own round with the four lanes in locals, hence in registers: inside
// XXH64_update they live in the state, and the compiler must store them after every
// stripe, since those stores might change the input. The rest goes through XXH64_update.
[[gnu::always_inline]] inline void updateChecksum(XXH64_state_t* state, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  if (state->memsize == 0 && size >= kChecksumStripe) {
    const std::size_t bulk = size - size % kChecksumStripe;
    XXH64_hash_t v0 = state->v[0];
    XXH64_hash_t v1 = state->v[1];
    XXH64_hash_t v2 = state->v[2];
    XXH64_hash_t v3 = state->v[3];
    for (const unsigned char* const end = p + bulk; p != end; p += kChecksumStripe) {
      v0 = XXH64_round(v0, XXH_readLE64(p));
      v1 = XXH64_round(v1, XXH_readLE64(p + 8));
      v2 = XXH64_round(v2, XXH_readLE64(p + 16));
      v3 = XXH64_round(v3, XXH_readLE64(p + 24));
    }
    state->v[0] = v0;
    state->v[1] = v1;
    state->v[2] = v2;
    state->v[3] = v3;
    state->total_len += bulk;
    size -= bulk;
  }
  if (size > 0) XXH64_update(state, p, size);
}

}  // namespace drux
