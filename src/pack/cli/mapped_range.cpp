#include "pack/cli/mapped_range.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "pack/block/huge_pages.h"

namespace drux::pack::cli {

namespace {

// The ranges the calling thread has mapped: a read of a range that faults runs the
// guard on the reading thread, so the guard looks only at that thread's ranges.
thread_local MappedRange* guardedRanges = nullptr;

std::size_t pageSize = 4096;  // set before the first range is mapped
struct sigaction previousAction {};

}  // namespace

// The SIGBUS handler and what it may touch of a range.
struct MappedRangeGuard {
  static void onSigbus(int signal, siginfo_t* info, void* /*context*/) {
    const int savedErrno = errno;
    const bool zeroed = info->si_code > 0 && zeroPagesPastEnd();
    errno = savedErrno;
    if (zeroed) return;  // the read is tried again and finds zeros
    // Not a read of a guarded range: what was in place before takes it. A fault comes
    // back as soon as this returns; a signal that was sent is sent again.
    ::sigaction(signal, &previousAction, nullptr);
    if (info->si_code <= 0) ::raise(signal);
  }

  // Maps zeros over the pages of this thread's ranges that now lie wholly past their
  // file's end, the only pages whose reads raise SIGBUS, and marks those ranges. The
  // fault's address is not used: some systems give it only to the page, and emulators
  // may not give it at all. false when no page was newly covered, so that a fault of
  // another kind is not retried for ever.
  static bool zeroPagesPastEnd() {
    bool zeroed = false;
    for (MappedRange* range = guardedRanges; range != nullptr; range = range->nextGuarded_) {
      struct stat info {};
      if (::fstat(range->fd_, &info) != 0) continue;
      const std::uint64_t pageMask = pageSize - 1;
      const std::uint64_t fileEnd = (static_cast<std::uint64_t>(info.st_size) + pageMask) & ~pageMask;
      const std::uint64_t from = std::max(fileEnd, range->pagesOffset_);
      if (from >= range->zerosFrom_) continue;
      const std::uint64_t mappedEnd = range->pagesOffset_ + range->pagesLength_;
      void* zeros = ::mmap(range->pages_ + (from - range->pagesOffset_), mappedEnd - from, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (zeros == MAP_FAILED) continue;
      range->zerosFrom_ = from;
      range->cutShort_.store(true, std::memory_order_relaxed);
      zeroed = true;
    }
    return zeroed;
  }

  static bool install() {
    pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = onSigbus;
    action.sa_flags = SA_SIGINFO;
    ::sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &previousAction) == 0;
  }
};

bool MappedRange::map(int fd, std::uint64_t offset, std::size_t length) {
  unmap();
  static const bool guarded = MappedRangeGuard::install();
  if (!guarded) return false;
  const std::uint64_t start = offset & ~static_cast<std::uint64_t>(pageSize - 1);
  const std::size_t lead = static_cast<std::size_t>(offset - start);
  void* pages = ::mmap(nullptr, lead + length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(start));
  if (pages == MAP_FAILED) return false;
  // Pages not cached yet are then read in as huge folios where the file system has them,
  // and the finders' reads far back in the frame need one address translation per 2 MiB.
  adviseHugePages(pages, lead + length);
  pages_ = static_cast<std::uint8_t*>(pages);
  pagesLength_ = lead + length;
  data_ = pages_ + lead;
  fd_ = fd;
  pagesOffset_ = start;
  zerosFrom_ = start + pagesLength_;
  cutShort_.store(false, std::memory_order_relaxed);
  nextGuarded_ = guardedRanges;
  guardedRanges = this;
  return true;
}

void MappedRange::unmap() {
  if (pages_ == nullptr) return;
  for (MappedRange** link = &guardedRanges; *link != nullptr; link = &(*link)->nextGuarded_) {
    if (*link == this) {
      *link = nextGuarded_;
      break;
    }
  }
  ::munmap(pages_, pagesLength_);
  pages_ = nullptr;
  pagesLength_ = 0;
  data_ = nullptr;
}

}  // namespace drux::pack::cli
