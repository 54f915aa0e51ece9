// Expanded images for the tests of the drux command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/frame/image_writer.h"
#include "test_support.h"

namespace drux::pack {

struct Segments {
  test::Bytes s[kSegmentCount];
};

// A program, text, and long repeats ending in noise: about 200 KB that every level packs.
Segments sampleSegments();

// An expanded image as undrux writes it: a patterned header with byte 12 given, the
// segments back to back after it in index order, stored sizes equal to sizes.
test::Bytes expandedImage(const Segments& segs, std::uint8_t flags = 0);

// Runs the built drux with these arguments.
test::CommandResult runDrux(const std::vector<std::string>& args);

}  // namespace drux::pack
