// A progress line on standard error while packing runs: shown only when standard error is
// a terminal and only once the work has taken more than a second, rewritten in place a
// few times a second with the rate and the time left, and erased when the work ends or a
// signal stops it. The line is drawn and erased with a carriage return and padding
// spaces alone, so that it needs no escape codes and works on any terminal.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace drux::pack::cli {

class ProgressLine {
 public:
  // `done` is advanced by the workers; `total` is what it reaches at the end.
  ProgressLine(const std::atomic<std::uint64_t>& done, std::uint64_t total);
  ~ProgressLine();  // stops the line and erases it
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

 private:
  void run();
  void draw() const;

  const std::atomic<std::uint64_t>& done_;
  std::uint64_t total_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace drux::pack::cli
