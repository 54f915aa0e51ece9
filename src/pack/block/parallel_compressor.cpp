#include "pack/block/parallel_compressor.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "pack/block/segment_compressor.h"

namespace drux::pack {
namespace {

// A frame's place: `size` bytes at `offset` of segment `segment`.
struct FrameRange {
  std::size_t segment = 0;
  std::uint64_t offset = 0;
  std::size_t size = 0;
};

struct FrameJob {
  FrameRange range;
  bool claimed = false;
  bool packed = false;
  Bytes stream;  // a packed frame waiting for the ones before it
};

std::vector<FrameJob> cutIntoFrames(std::span<const std::uint64_t> segmentSizes, std::size_t frameSize) {
  std::vector<FrameJob> jobs;
  for (std::size_t s = 0; s < segmentSizes.size(); ++s) {
    const std::uint64_t size = segmentSizes[s];
    const std::uint64_t step = frameSize == 0 ? std::max<std::uint64_t>(size, 1) : frameSize;
    for (std::uint64_t at = 0; at < size; at += step)
      jobs.emplace_back().range = {s, at, static_cast<std::size_t>(std::min(step, size - at))};
  }
  return jobs;
}

// Releases a frame's content once, even when packing it throws.
class ReleaseOnExit {
 public:
  explicit ReleaseOnExit(FrameSource& source) : source_(&source) {}
  ~ReleaseOnExit() {
    if (source_ != nullptr) source_->release();
  }
  ReleaseOnExit(const ReleaseOnExit&) = delete;
  ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;
  bool now() { return std::exchange(source_, nullptr)->release(); }

 private:
  FrameSource* source_;
};

// The frames' shared state and the workers that share it. Frames are handed to the sink
// in order; a frame packed before the ones ahead of it waits here, and no frame more
// than `window_` places past the first one not yet handed on is started, which bounds
// the memory held whatever the number of frames.
class FramePipeline {
 public:
  FramePipeline(std::vector<FrameJob> jobs, std::size_t workers, FrameSource& source, const CompressOptions& options,
                StreamSink& sink)
      : jobs_(std::move(jobs)),
        // One thread packs in order. More threads get twice their number of places, so
        // that a thread finished early can go on while a long frame ahead still runs.
        window_(workers == 1 ? 1 : 2 * workers),
        unclaimed_(jobs_.size()),
        source_(source),
        sink_(sink),
        options_(options) {
    options_.frameSize = 0;  // each job is exactly one frame
  }

  void work();
  bool completed() const { return !stopped_ && delivered_ == jobs_.size(); }
  const std::exception_ptr& failure() const { return failure_; }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;

  std::size_t claim(std::unique_lock<std::mutex>& lock);
  void finish(std::size_t k, const Bytes& stream, std::unique_lock<std::mutex>& lock);
  bool deliver(std::size_t k, const Bytes& stream, std::unique_lock<std::mutex>& lock);
  void stop() {
    stopped_ = true;
    changed_.notify_all();
  }

  std::vector<FrameJob> jobs_;
  const std::size_t window_;
  std::size_t unclaimed_;
  FrameSource& source_;
  StreamSink& sink_;
  CompressOptions options_;

  std::mutex mutex_;
  std::condition_variable changed_;  // a frame was handed on, or the work stopped
  std::size_t delivered_ = 0;        // frames handed to the sink
  bool delivering_ = false;          // a thread is handing frames to the sink
  bool stopped_ = false;
  // An exception cannot leave a thread, so the first one a worker meets (most likely
  // std::bad_alloc) stops the others and is thrown again once all have joined.
  std::exception_ptr failure_;
};

// The next frame to pack, or kNone when none is left or the work stopped. The largest
// frame within the window goes first, so that a big frame does not start last and run
// alone; frames of equal size go in order.
std::size_t FramePipeline::claim(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (stopped_ || unclaimed_ == 0) return kNone;
    std::size_t best = kNone;
    const std::size_t end = std::min(jobs_.size(), delivered_ + window_);
    for (std::size_t k = delivered_; k < end; ++k) {
      if (!jobs_[k].claimed && (best == kNone || jobs_[k].range.size > jobs_[best].range.size)) best = k;
    }
    if (best != kNone) {
      jobs_[best].claimed = true;
      --unclaimed_;
      return best;
    }
    changed_.wait(lock);
  }
}

// Hands frame k's stream to the sink, then every packed frame that follows it.
bool FramePipeline::deliver(std::size_t k, const Bytes& stream, std::unique_lock<std::mutex>& lock) {
  delivering_ = true;
  lock.unlock();
  bool ok = sink_.append(jobs_[k].range.segment, stream);
  lock.lock();
  for (++delivered_; ok && !stopped_ && delivered_ < jobs_.size() && jobs_[delivered_].packed; ++delivered_) {
    FrameJob& next = jobs_[delivered_];
    const Bytes waiting = std::move(next.stream);
    lock.unlock();
    ok = sink_.append(next.range.segment, waiting);
    lock.lock();
  }
  delivering_ = false;
  changed_.notify_all();
  return ok;
}

// Frame k is packed into `stream`: the next one to hand on goes straight to the sink;
// any other waits, in a copy of its own size, for the frames ahead of it.
void FramePipeline::finish(std::size_t k, const Bytes& stream, std::unique_lock<std::mutex>& lock) {
  if (k == delivered_ && !delivering_) {
    if (!deliver(k, stream, lock)) stop();
    return;
  }
  lock.unlock();
  Bytes copy(stream.begin(), stream.end());
  lock.lock();
  jobs_[k].stream = std::move(copy);
  jobs_[k].packed = true;
  // The thread handing frames on may have passed k already and stopped short of it.
  if (k == delivered_ && !delivering_ && !stopped_) {
    const Bytes waiting = std::move(jobs_[k].stream);
    if (!deliver(k, waiting, lock)) stop();
  }
}

// Hands a frame's bytes to the sink as they settle: for the frame at the head of the
// order, whose place in the output is known, by the thread that holds the sink.
class HeadOfOrder final : public StreamDrain {
 public:
  HeadOfOrder(StreamSink& sink, std::size_t segment) : sink_(sink), segment_(segment) {}
  bool take(ByteView bytes) override { return sink_.append(segment_, bytes); }

 private:
  StreamSink& sink_;
  std::size_t segment_;
};

void FramePipeline::work() {
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  bool holdsSink = false;
  try {
    // Kept from frame to frame, so that the memory is cleared again instead of mapped anew.
    CompressWorkspace workspace;
    FrameBuffer content;
    Bytes stream;
    lock.lock();
    for (std::size_t k = claim(lock); k != kNone; k = claim(lock)) {
      const FrameRange frame = jobs_[k].range;
      // The next frame to hand on streams into the sink as it is packed; the thread holds
      // the sink until the frame is done, and the frames packed meanwhile wait for it.
      holdsSink = k == delivered_ && !delivering_;
      if (holdsSink) delivering_ = true;
      lock.unlock();
      ByteView view;
      bool sound = source_.read(frame.segment, frame.offset, frame.size, content, view);
      if (sound) {
        stream.clear();
        ReleaseOnExit release(source_);
        HeadOfOrder drain(sink_, frame.segment);
        sound = appendCompressedSegment(stream, view, options_, nullptr, &workspace, holdsSink ? &drain : nullptr);
        sound = release.now() && sound;
      }
      lock.lock();
      if (!sound) {
        stop();
        break;
      }
      if (holdsSink) {
        holdsSink = false;
        if (!deliver(k, stream, lock)) stop();
      } else {
        finish(k, stream, lock);
      }
    }
  } catch (...) {
    if (!lock.owns_lock()) lock.lock();
    if (!failure_) failure_ = std::current_exception();
    stop();
  }
  if (holdsSink) {
    if (!lock.owns_lock()) lock.lock();
    delivering_ = false;
    changed_.notify_all();
  }
}

class StreamsInMemory final : public StreamSink {
 public:
  explicit StreamsInMemory(std::size_t count) : streams(count) {}
  bool append(std::size_t segment, ByteView frame) override {
    streams[segment].insert(streams[segment].end(), frame.begin(), frame.end());
    return true;
  }
  std::vector<Bytes> streams;
};

}  // namespace

bool SegmentsInMemory::read(std::size_t segment, std::uint64_t offset, std::size_t length, FrameBuffer&,
                            ByteView& content) {
  content = segments_[segment].subspan(static_cast<std::size_t>(offset), length);
  return true;
}

unsigned threadCountFor(unsigned requested) {
  return requested != 0 ? requested : std::max(1u, std::thread::hardware_concurrency());
}

bool compressSegments(std::span<const std::uint64_t> segmentSizes, FrameSource& source, const CompressOptions& options,
                      unsigned threads, StreamSink& sink) {
  std::vector<FrameJob> jobs = cutIntoFrames(segmentSizes, options.frameSize);
  const std::size_t workers = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(jobs.size(), 1));
  FramePipeline pipeline(std::move(jobs), workers, source, options, sink);
  std::vector<std::thread> pool;
  try {
    pool.reserve(workers - 1);
    for (std::size_t t = 1; t < workers; ++t) pool.emplace_back([&pipeline] { pipeline.work(); });
  } catch (const std::exception&) {
    // Threads that cannot be created leave their frames to the ones that could; the
    // output does not depend on how many there are.
  }
  pipeline.work();
  for (std::thread& t : pool) t.join();
  if (pipeline.failure()) std::rethrow_exception(pipeline.failure());
  return pipeline.completed();
}

std::vector<Bytes> compressSegments(std::span<const ByteView> segments, const CompressOptions& options,
                                    unsigned threads) {
  std::vector<std::uint64_t> sizes;
  for (const ByteView segment : segments) sizes.push_back(segment.size());
  SegmentsInMemory source(segments);
  StreamsInMemory sink(segments.size());
  compressSegments(sizes, source, options, threads, sink);
  return std::move(sink.streams);
}

}  // namespace drux::pack
