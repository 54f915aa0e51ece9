// A segment stream as the run decodes it: the bytes from a cursor onwards, of which a
// window is in memory. A stream of a regular PACKED is read with pread(2) into one buffer
// that every segment reuses, as far as the frame being decoded needs and a read-ahead
// beyond it: the run holds about its largest frame's stored bytes instead of the image,
// and the buffer's pages, once touched, stay in use instead of being faulted in fresh
// for every megabyte of the image. A stream already in memory (an image read whole) is
// held whole from the start.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drux {

// The window's buffer, kept from segment to segment. The bytes in use always begin at its
// start, so that only as many of its pages are ever touched as the largest frame needs.
struct InputWindow {
  std::uint8_t* bytes = nullptr;
  std::size_t capacity = 0;
  std::size_t used = 0;  // how far from the start bytes have ever been held
};

// Gives the window room for `capacity` bytes at once, when memory can be had (else it
// grows as frames need). A large buffer's pages cost nothing until touched, so room for
// a whole segment stream costs no more than the bytes that frames use, and the window
// never has to move to a larger buffer, whose pages would all be fresh again.
void reserveInputWindow(InputWindow* window, std::size_t capacity);
void freeInputWindow(InputWindow* window);

// Bytes read at least at a time beyond what a frame needs, unless the stream ends sooner:
// a frame's blocks are then read a megabyte at a time, not a block at a time.
inline constexpr std::size_t kDefaultReadAhead = std::size_t{1} << 20;

class SegmentInput {
 public:
  // The stream [stream, stream + size), all in memory.
  static SegmentInput inMemory(const std::uint8_t* stream, std::size_t size);
  // The `size` bytes at `offset` of the regular file fd, read into `window` as they are
  // needed, at least `readAhead` (> 0) bytes at a time.
  static SegmentInput fromFile(int fd, std::uint64_t offset, std::size_t size, InputWindow* window,
                               std::size_t readAhead);

  std::size_t remaining() const { return size_ - position_; }  // from the cursor to the end
  const std::uint8_t* at() const { return base_ + start_; }     // the cursor's bytes in memory
  std::size_t held() const { return held_; }                    // how many of them

  // Makes sure that at least min(length, remaining()) bytes are held, which may move
  // them (at() changes). False when the file is shorter than it was when opened
  // (readErrno() 0) or refuses a read (readErrno() its errno); under AddressSanitizer
  // the buffer outside the held bytes is out of bounds.
  bool hold(std::size_t length);
  // Moves the cursor on by length <= remaining(); bytes skipped past what is held are
  // never read.
  void advance(std::size_t length);
  int readErrno() const { return readErrno_; }

 private:
  SegmentInput() = default;
  bool makeRoom(std::size_t target);
  void markWindow() const;

  int fd_ = -1;  // -1: all in memory
  std::uint64_t offset_ = 0;
  std::size_t size_ = 0;
  InputWindow* window_ = nullptr;
  std::size_t readAhead_ = 0;
  const std::uint8_t* base_ = nullptr;  // the stream's bytes in memory, or the window's buffer
  std::size_t start_ = 0;               // where the cursor's bytes begin at base_
  std::size_t held_ = 0;
  std::size_t position_ = 0;  // the cursor, from the stream's start
  int readErrno_ = 0;
};

}  // namespace drux
