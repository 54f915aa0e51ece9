// Calling the C interface from the tests: results as vectors, and a small expanded image.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "drux/drux.h"
#include "pack/frame/image_writer.h"
#include "sample_data.h"

namespace drux::api_test {

namespace samples = pack::testing;

using Bytes = std::vector<std::uint8_t>;

// A result and the bytes it wrote, trimmed to the result when it is a count.
struct Written {
  std::size_t result = 0;
  Bytes bytes;
};

inline Written compressed(const Bytes& input, int level) {
  Written w;
  w.bytes.resize(drux_compress_bound(input.size()));
  w.result = drux_compress_segment(w.bytes.data(), w.bytes.size(), input.data(), input.size(), level);
  if (!drux_is_error(w.result)) w.bytes.resize(w.result);
  return w;
}

inline Written packedImage(const Bytes& image, int level, unsigned threads = 1) {
  Written w;
  const std::size_t bound = drux_pack_image_bound(image.data(), image.size());
  if (drux_is_error(bound)) return Written{bound, {}};
  w.bytes.resize(bound);
  w.result = drux_pack_image(w.bytes.data(), w.bytes.size(), image.data(), image.size(), level, threads);
  if (!drux_is_error(w.result)) w.bytes.resize(w.result);
  return w;
}

// Three segments of different kinds: text, a run-heavy stretch, incompressible bytes.
inline std::vector<Bytes> sampleSegments() {
  return {samples::textLike(41, 70000), samples::longRepeats(42, 40000), samples::randomBytes(43, 9000)};
}

// An expanded image: a patterned header (flags byte set) and the segments back to back.
inline Bytes expandedImage(const std::vector<Bytes>& segments) {
  pack::ImageLayout layout;
  layout.headerTemplate = pack::patternedHeader();
  for (unsigned i = 0; i < kSegmentCount; ++i) {
    layout.segments[i].stored = segments[i];
    layout.segments[i].size = static_cast<std::uint32_t>(segments[i].size());
  }
  return pack::buildImage(layout);
}

}  // namespace drux::api_test
