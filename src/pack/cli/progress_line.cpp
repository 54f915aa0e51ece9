/*
 * Draws the progress line from a thread of its own, which sleeps on a condition variable between
 * redraws. The constructor starts the thread, and the destructor sets stopping_ under the mutex,
 * wakes the thread and joins it. The workers' counter is only read here, without the mutex.
 */
#include "pack/cli/progress_line.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "pack/cli/interrupt_cleanup.h"

namespace drux::pack::cli {
namespace {

constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRefresh = std::chrono::milliseconds(200);
// Every line is padded to this width, so that each covers the one before; below 80
// columns, so that it never wraps.
constexpr int kLineWidth = 72;

// Has static storage, so the pointer that run() registers stays valid while the line is shown.
const std::string kEraser = "\r" + std::string(kLineWidth, ' ') + "\r";

// Rounds to the nearest second and shows hours only when needed: 59.6 gives "1:00" and 3725 gives
// "1:02:05".
std::string clockTime(double seconds) {
  const auto total = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  return text;
}

}  // namespace

ProgressLine::ProgressLine(const std::atomic<std::uint64_t>& done, std::uint64_t total)
    : done_(done), total_(total) {
  if (::isatty(STDERR_FILENO) != 1) return;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to spare: packing goes on without the line.
  }
}

ProgressLine::~ProgressLine() {
  if (!thread_.joinable()) return;
  {
    // Setting the flag under the mutex keeps the wake-up from falling between the thread's test of
    // stopping_ and its wait, where it would be lost.
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ProgressLine::draw() const {
  const double done = static_cast<double>(done_.load(std::memory_order_relaxed));
  const double total = static_cast<double>(total_ > 0 ? total_ : 1);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
  // run() waits out kQuietStart before the first draw, so elapsed is not zero here. With 30 of 120
  // MB done after 2 s, the rate is 15 MB/s and the time left 90 / 15 = 6 s, shown as "0:06 left".
  const double rate = done / elapsed.count();
  const std::string left = rate > 0 ? clockTime((total - done) / rate) + " left" : "--:-- left";
  char line[kLineWidth + 1];
  std::snprintf(line, sizeof line, "drux: packed %.1f of %.1f MB (%3.0f%%), %.1f MB/s, %s", done / 1e6, total / 1e6,
                100.0 * done / total, rate / 1e6, left.c_str());
  std::fprintf(stderr, "\r%-*s", kLineWidth, line);
  std::fflush(stderr);
}

void ProgressLine::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (wake_.wait_for(lock, kQuietStart, [this] { return stopping_; })) return;
  // Registered before the first draw and withdrawn only after the erasing, so the eraser is in
  // place for as long as a line may be visible.
  setLineToErase(kEraser.c_str());
  do draw();
  while (!wake_.wait_for(lock, kRefresh, [this] { return stopping_; }));
  std::fputs(kEraser.c_str(), stderr);
  std::fflush(stderr);
  setLineToErase(nullptr);
}

}  // namespace drux::pack::cli
