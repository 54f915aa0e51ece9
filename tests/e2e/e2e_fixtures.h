// Running the built undrux on images made by the image writer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pack/frame/frame_writer.h"
#include "pack/frame/image_writer.h"
#include "test_support.h"

namespace drux::e2e {

using test::Bytes;

struct Expansion {
  test::CommandResult run;
  std::optional<Bytes> output;  // nullopt when no output file was created
};

// args holds only what follows the program path, so an empty list runs undrux with no arguments.
inline test::CommandResult runUndrux(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {UNDRUX_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::runCommand(argv);
}

// Nothing here creates expanded.img, so a value in output means that undrux made the file, even
// when the run failed.
inline Expansion expandBytes(const Bytes& packed) {
  test::TempDir dir;
  const std::string in = dir.file("packed.img");
  const std::string out = dir.file("expanded.img");
  test::writeFile(in, packed);
  Expansion e;
  e.run = runUndrux({in, out});
  e.output = test::readFile(out);
  return e;
}

inline Bytes plainStream(const Bytes& content, const pack::PlainFrameOptions& options = {}) {
  Bytes stream;
  pack::writePlainFrame(stream, content, options);
  return stream;
}

// Makes repeatable bytes by stepping through the 58 characters of kWords. Salt 11 starts at index
// 11 and advances by 12, wrapping at 58, so its first byte is 'e'. Another salt gives another
// sequence.
inline Bytes textOf(std::size_t size, unsigned salt) {
  static const char kWords[] = "segment stream frame block literal header offset checksum ";
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(kWords[(i * (salt + 1) + salt) % (sizeof kWords - 1)]);
  return out;
}

// size is the decoded length, not that of stored. Tests alter one of them to make the two
// disagree.
inline pack::ImageSegment segmentOf(const Bytes& content, const pack::PlainFrameOptions& options = {}) {
  pack::ImageSegment s;
  s.stored = plainStream(content, options);
  s.size = static_cast<std::uint32_t>(content.size());
  return s;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace drux::e2e
