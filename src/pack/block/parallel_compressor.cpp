#include "pack/block/parallel_compressor.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "pack/block/segment_compressor.h"

namespace drux::pack {
namespace {

struct FrameJob {
  std::size_t segment;
  ByteView content;
  Bytes stream;
};

std::vector<FrameJob> cutIntoFrames(std::span<const ByteView> segments, std::size_t frameSize) {
  std::vector<FrameJob> jobs;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    const ByteView segment = segments[s];
    const std::size_t step = frameSize == 0 ? std::max<std::size_t>(segment.size(), 1) : frameSize;
    for (std::size_t at = 0; at < segment.size(); at += step)
      jobs.push_back(FrameJob{s, segment.subspan(at, std::min(step, segment.size() - at)), {}});
  }
  return jobs;
}

}  // namespace

unsigned threadCountFor(unsigned requested) {
  return requested != 0 ? requested : std::max(1u, std::thread::hardware_concurrency());
}

std::vector<Bytes> compressSegments(std::span<const ByteView> segments, const CompressOptions& options,
                                    unsigned threads) {
  std::vector<FrameJob> jobs = cutIntoFrames(segments, options.frameSize);
  CompressOptions frameOptions = options;
  frameOptions.frameSize = 0;  // each job is exactly one frame

  // Largest jobs first, so that a big frame does not start last and run alone.
  std::vector<std::size_t> order(jobs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return jobs[a].content.size() > jobs[b].content.size(); });

  std::atomic<std::size_t> next{0};
  // An exception cannot leave a thread, so the first one a worker meets (most likely
  // std::bad_alloc) stops the other workers and is thrown again once all have joined.
  std::mutex failureMutex;
  std::exception_ptr failure;
  const auto work = [&] {
    try {
      CompressWorkspace workspace;
      for (std::size_t k = next.fetch_add(1); k < order.size(); k = next.fetch_add(1)) {
        FrameJob& job = jobs[order[k]];
        job.stream = compressSegment(job.content, frameOptions, nullptr, &workspace);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failureMutex);
      if (!failure) failure = std::current_exception();
      next.store(order.size());
    }
  };
  const std::size_t workers = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(jobs.size(), 1));
  std::vector<std::thread> pool;
  try {
    pool.reserve(workers - 1);
    for (std::size_t t = 1; t < workers; ++t) pool.emplace_back(work);
  } catch (const std::exception&) {
    // Threads that cannot be created leave their frames to the ones that could; the
    // output does not depend on how many there are.
  }
  work();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);

  std::vector<Bytes> streams(segments.size());
  for (FrameJob& job : jobs) {
    Bytes& stream = streams[job.segment];
    if (stream.empty()) {
      stream = std::move(job.stream);
    } else {
      stream.insert(stream.end(), job.stream.begin(), job.stream.end());
    }
  }
  return streams;
}

}  // namespace drux::pack
