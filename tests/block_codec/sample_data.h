// Inputs for round trips: seeded generators of text-like, random and repetitive data,
// and real files of this machine read at test time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drux::pack::testing {

using Bytes = std::vector<std::uint8_t>;

// Words from a small vocabulary with a skewed distribution, spaces and newlines.
Bytes textLike(std::uint32_t seed, std::size_t size);
Bytes randomBytes(std::uint32_t seed, std::size_t size);
// Random bytes from an alphabet of `alphabet` symbols (skewed towards the low ones).
Bytes skewedBytes(std::uint32_t seed, std::size_t size, unsigned alphabet);
// Random chunks, each either fresh or copied from an earlier place at a random distance.
Bytes longRepeats(std::uint32_t seed, std::size_t size);
// Up to maxSize bytes of the first readable regular file among a few executables of
// this machine; empty when none can be read.
Bytes systemFile(std::size_t maxSize, std::size_t skip = 0);

}  // namespace drux::pack::testing
