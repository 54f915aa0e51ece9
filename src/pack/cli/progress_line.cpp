#include "pack/cli/progress_line.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace drux::pack::cli {
namespace {

constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRefresh = std::chrono::milliseconds(200);

}  // namespace

ProgressLine::ProgressLine(const std::atomic<std::uint64_t>& done, std::uint64_t total)
    : done_(done), total_(total) {
  if (::isatty(STDERR_FILENO) == 1) thread_ = std::thread([this] { run(); });
}

ProgressLine::~ProgressLine() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ProgressLine::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (wake_.wait_for(lock, kQuietStart, [this] { return stopping_; })) return;
  do {
    const double done = static_cast<double>(done_.load(std::memory_order_relaxed));
    const double total = static_cast<double>(total_ > 0 ? total_ : 1);
    std::fprintf(stderr, "\rdrux: packed %.1f of %.1f MB (%3.0f%%)", done / 1e6, total / 1e6, 100.0 * done / total);
    std::fflush(stderr);
  } while (!wake_.wait_for(lock, kRefresh, [this] { return stopping_; }));
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
}

}  // namespace drux::pack::cli
