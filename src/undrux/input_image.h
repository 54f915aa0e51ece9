// PACKED as the run opens and reads it: its first bytes (the header) and, where the
// stream cannot be read a frame at a time, the whole image in memory for the life of the
// process. A segment stream read a frame at a time goes through segment_input.h.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace drux {

// PACKED, opened for reading.
struct PackedFile {
  int fd;
  bool regular;          // a regular file, which can be read at any offset
  std::uint64_t length;  // a regular file's length when it was opened
  dev_t device;          // with inode, tells whether OUT is the same file
  ino_t inode;
};

// Opens PACKED and looks at what it is; false (nothing left open) when it cannot be
// opened or examined.
bool openPackedFile(const char* path, PackedFile* file);

// Reads exactly `length` bytes at `offset` of a regular file with pread(2), going on
// after short and interrupted reads. False when the file ends sooner (*readErrno 0: it
// is shorter than it was) or refuses a read (*readErrno set).
bool readPackedBytes(int fd, std::uint8_t* bytes, std::size_t length, std::uint64_t offset, int* readErrno);

struct InputImage {
  const std::uint8_t* bytes;
  std::size_t size;
};

// Reads the image whole with read(2) into one heap buffer, in every build. The run then
// holds its own copy: nothing done to the file afterwards (OUT opened over it, or another
// process truncating or rewriting it) can change the image or fault on it, and a
// sanitized build sees the buffer's exact bounds.
//
// A regular file is read up to the length it had when opened: bytes appended later are
// not read, and a file that ends sooner (it shrank meanwhile) cannot be read whole.
// Anything else (a pipe, a terminal, a device) is read to its end into a growing buffer.
// False when the image cannot be read whole.
bool loadInputImage(const PackedFile& file, InputImage* image);

// The tool never releases its image. A caller that loads images again and again in one
// process releases the last one here.
void releaseInputImage(InputImage* image);

}  // namespace drux
