// Packs several segments at once on a pool of threads. Every segment is cut into frames
// of options.frameSize bytes; each frame is an independent job, so the frames of one
// large segment are packed in parallel too. Frames share nothing, so the result does not
// depend on the number of threads.
//
// A frame's content is fetched only when a thread starts on it. The frame next in order
// streams into the sink as it is packed; any other is handed on whole as soon as every
// frame before it has been: the memory held is a few frames and each thread's match
// finder tables, whatever the size of the segments.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pack/block/compress_options.h"
#include "pack/block/huge_pages.h"
#include "pack/frame/frame_writer.h"

namespace drux::pack {

// A thread's room for the content of the frames it packs, one frame at a time. It only
// grows, on huge pages, and is never cleared: a frame read into it overwrites the bytes
// of the one before, so no byte is written twice.
class FrameBuffer {
 public:
  FrameBuffer() = default;
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;
  ~FrameBuffer() { release(); }

  // Room for at least `size` bytes; what it held before is lost when it has to grow.
  std::uint8_t* reserve(std::size_t size) {
    if (size > capacity_) {
      release();
      data_ = allocator_.allocate(size);
      capacity_ = size;
    }
    return data_;
  }

 private:
  void release() {
    if (data_ != nullptr) allocator_.deallocate(data_, capacity_);
    data_ = nullptr;
    capacity_ = 0;
  }

  HugePageAllocator<std::uint8_t> allocator_;
  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
};

// Where the frames' content comes from. Called from several threads at once.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Points `content` at the `length` bytes at `offset` of segment `segment`: into
  // `buffer`, which belongs to the calling thread and may be filled, or into memory that
  // outlives the packing. false stops the packing.
  virtual bool read(std::size_t segment, std::uint64_t offset, std::size_t length, FrameBuffer& buffer,
                    ByteView& content) = 0;
  // The calling thread is done with the content its last read gave, packed or not.
  // false stops the packing: the content turned out unsound, and its frame is not used.
  virtual bool release() { return true; }
};

// Segments in memory: each frame's content is read where it lies.
class SegmentsInMemory final : public FrameSource {
 public:
  explicit SegmentsInMemory(std::span<const ByteView> segments) : segments_(segments) {}
  bool read(std::size_t segment, std::uint64_t offset, std::size_t length, FrameBuffer& buffer,
            ByteView& content) override;

 private:
  std::span<const ByteView> segments_;
};

// Where the streams go. Called by one thread at a time, with the streams' bytes in order:
// every frame of segment 0, then of segment 1, and so on, a frame in one piece or several.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  // false stops the packing. A packing that stops may have handed on part of a frame.
  virtual bool append(std::size_t segment, ByteView frame) = 0;
};

// The thread count a request gives: 0 asks for one thread per processor.
unsigned threadCountFor(unsigned requested);

// Packs segments of these sizes from `source` into `sink`. threads is at least 1.
// Returns false when the source or the sink stopped it. Throws what the compressor throws
// (std::bad_alloc) once every thread has stopped.
bool compressSegments(std::span<const std::uint64_t> segmentSizes, FrameSource& source, const CompressOptions& options,
                      unsigned threads, StreamSink& sink);

// Segments in memory: one segment stream per input, in the order of the inputs.
std::vector<Bytes> compressSegments(std::span<const ByteView> segments, const CompressOptions& options,
                                    unsigned threads);

}  // namespace drux::pack
