// A read-only mapping of a range of a file, so that the packer reads a frame where the
// page cache holds it instead of copying it into memory of its own first.
//
// A mapped page that lies wholly past the file's end, because the file shrank after it
// was mapped, raises SIGBUS when read. A guard turns that into a note: it maps zeros over
// the pages the file no longer reaches, marks the range cut short, and lets the reader go
// on. The owner checks cutShort() once it is done with the bytes and reports the shrink;
// the process is never killed by its input.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstddef>

namespace drux::pack::cli {

class MappedRange {
 public:
  MappedRange() = default;
  ~MappedRange() { unmap(); }
  MappedRange(const MappedRange&) = delete;
  MappedRange& operator=(const MappedRange&) = delete;

  // Maps `length` (more than 0) bytes at `offset` of the open file `fd`, replacing any
  // range mapped before. false when the system cannot map it (errno says why): the
  // caller reads the bytes instead. The bytes may be read only by the calling thread,
  // whose guard knows the range.
  bool map(int fd, std::uint64_t offset, std::size_t length);
  void unmap();

  const std::uint8_t* data() const { return data_; }
  // Whether a read found the file ending inside the range (and read zeros there).
  bool cutShort() const { return cutShort_.load(std::memory_order_relaxed); }

 private:
  friend struct MappedRangeGuard;

  std::uint8_t* pages_ = nullptr;  // the mapping, from a page boundary
  std::size_t pagesLength_ = 0;
  const std::uint8_t* data_ = nullptr;  // the range's first byte, inside pages_
  int fd_ = -1;
  std::uint64_t pagesOffset_ = 0;  // the file offset of pages_
  // Written by the guard, which runs on the thread that reads the range: the file offset
  // from which the range reads zeros, and whether it does at all.
  std::uint64_t zerosFrom_ = 0;
  std::atomic<bool> cutShort_{false};
  MappedRange* nextGuarded_ = nullptr;  // the thread's other mapped ranges
};

}  // namespace drux::pack::cli
