#include "undrux/segment_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "undrux/address_sanitizer.h"
#include "undrux/input_image.h"
#include "undrux/large_buffer.h"

namespace drux {

namespace {

// A fresh buffer of `capacity` bytes, out of bounds under AddressSanitizer until bytes
// are held in it.
bool takeWindow(InputWindow* window, std::size_t capacity) {
  void* bytes = allocateLargeBuffer(capacity);
  if (bytes == nullptr) return false;
  *window = InputWindow{.bytes = static_cast<std::uint8_t*>(bytes), .capacity = capacity, .used = 0};
  markUnusable(window->bytes, window->capacity);
  return true;
}

}  // namespace

void reserveInputWindow(InputWindow* window, std::size_t capacity) {
  if (window->capacity >= capacity) return;
  freeInputWindow(window);
  (void)takeWindow(window, capacity);
}

void freeInputWindow(InputWindow* window) {
  markUsable(window->bytes, window->capacity);
  std::free(window->bytes);
  *window = InputWindow{};
}

SegmentInput SegmentInput::inMemory(const std::uint8_t* stream, std::size_t size) {
  SegmentInput input;
  input.size_ = size;
  input.base_ = stream;
  input.held_ = size;
  return input;
}

SegmentInput SegmentInput::fromFile(int fd, std::uint64_t offset, std::size_t size, InputWindow* window,
                                    std::size_t readAhead) {
  SegmentInput input;
  input.fd_ = fd;
  input.offset_ = offset;
  input.size_ = size;
  input.window_ = window;
  input.readAhead_ = std::max<std::size_t>(readAhead, 1);
  input.base_ = window->bytes;
  return input;
}

bool SegmentInput::hold(std::size_t length) {
  length = std::min(length, remaining());
  if (held_ >= length) return true;
  // Read ahead of the need, within the stream.
  const std::size_t target = std::min(remaining(), std::max(length, held_ + readAhead_));
  if (!makeRoom(target)) return false;
  std::uint8_t* const bytes = window_->bytes;
  const std::size_t wanted = target - held_;
  const bool read = readPackedBytes(fd_, bytes + start_ + held_, wanted, offset_ + position_ + held_, &readErrno_);
  // What a failed read gave is not counted: the run stops at the failure.
  if (read) held_ = target;
  markWindow();
  return read;
}

// Makes the buffer hold `target` bytes from the cursor. The held ones move to its start
// every time, so that the bytes in use always begin there and the run keeps touching the
// same pages; into a larger buffer when it is too small, which doubles so that the copies
// of growth stay below one more pass over the largest frame.
bool SegmentInput::makeRoom(std::size_t target) {
  if (target > window_->capacity) {
    InputWindow grown;
    if (!takeWindow(&grown, std::max(target, 2 * window_->capacity))) {
      readErrno_ = ENOMEM;
      return false;
    }
    markUsable(grown.bytes, target);
    if (held_ > 0) std::memcpy(grown.bytes, window_->bytes + start_, held_);
    freeInputWindow(window_);
    *window_ = grown;
  } else {
    markUsable(window_->bytes, target);
    if (start_ > 0 && held_ > 0) std::memmove(window_->bytes, window_->bytes + start_, held_);
  }
  window_->used = std::max(window_->used, target);
  start_ = 0;
  base_ = window_->bytes;
  return true;
}

void SegmentInput::advance(std::size_t length) {
  position_ += length;
  if (length < held_) {
    start_ += length;
    held_ -= length;
  } else {
    start_ = 0;
    held_ = 0;
  }
  if (fd_ >= 0) markWindow();
}

// Under AddressSanitizer only the held bytes are in bounds, so that the decoder cannot
// read a byte it was not given without being caught, as past the end of an exact buffer.
// Bytes past `used` have never been made usable.
void SegmentInput::markWindow() const {
  if (window_ == nullptr || window_->bytes == nullptr) return;
  markUnusable(window_->bytes, window_->used);
  markUsable(window_->bytes + start_, held_);
}

}  // namespace drux
