#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "platform/file_map.h"

namespace surfmend::platform {
namespace {

// The maps alive, for the fault handler to know its own: few at a time.
struct LiveMap {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
};
std::array<LiveMap, 4> liveMaps;
std::atomic<void (*)()> faultHandler{nullptr};
// What SIGBUS did before: a bus error that is no fault in a map of ours
// (one sent by kill, say) still gets it.
struct sigaction before {};

static_assert(std::atomic<std::uintptr_t>::is_always_lock_free,
              "the fault handler reads the map registry");

void record(const char* base, std::int64_t size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(base);
  for (LiveMap& live : liveMaps) {
    std::uintptr_t free = 0;
    if (live.begin.compare_exchange_strong(free, begin)) {
      live.end.store(begin + static_cast<std::uintptr_t>(size));
      return;
    }
  }
  // More maps than slots: a fault in this one stays a fault.
}

void forget(const char* base) {
  const auto begin = reinterpret_cast<std::uintptr_t>(base);
  for (LiveMap& live : liveMaps) {
    if (live.begin.load() == begin) {
      live.end.store(0);
      live.begin.store(0);
    }
  }
}

bool isMapped(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  for (const LiveMap& live : liveMaps) {
    const std::uintptr_t begin = live.begin.load();
    if (begin != 0 && at >= begin && at < live.end.load()) return true;
  }
  return false;
}

extern "C" void handleBusFault(int number, siginfo_t* info, void* context) {
  void (*const handler)() = faultHandler.load();
  // A positive code: the system's own fault, not a signal sent.
  const bool fault = info->si_code > 0;
  if (handler != nullptr && fault && isMapped(info->si_addr)) handler();
  if ((before.sa_flags & SA_SIGINFO) != 0) {
    before.sa_sigaction(number, info, context);
  } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    before.sa_handler(number);
  } else if (before.sa_handler == SIG_DFL || fault) {
    // A fault comes again on return, and no fault can be ignored.
    ::signal(number, SIG_DFL);
    if (!fault) ::raise(number);
  }
}

// Whole pages around a range, within the map.
struct PageRange {
  void* start;
  std::size_t length;
};

PageRange pagesOf(const char* base, std::int64_t size, std::int64_t offset,
                  std::int64_t count) {
  static const auto page = static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
  const std::int64_t first = offset < 0 ? 0 : offset - offset % page;
  const std::int64_t last = offset + count > size ? size : offset + count;
  if (base == nullptr || last <= first) return {nullptr, 0};
  return {const_cast<char*>(base + first),
          static_cast<std::size_t>(last - first)};
}

}  // namespace

bool FileMap::map(int fd, std::int64_t size) {
  unmap();
  if (size <= 0 || static_cast<std::uint64_t>(size) >
                       std::numeric_limits<std::size_t>::max()) {
    return false;
  }
  void* const address = ::mmap(nullptr, static_cast<std::size_t>(size),
                               PROT_READ, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) return false;
  base = static_cast<const char*>(address);
  length = size;
  record(base, length);
  return true;
}

void FileMap::unmap() {
  if (base == nullptr) return;
  forget(base);
  ::munmap(const_cast<char*>(base), static_cast<std::size_t>(length));
  base = nullptr;
  length = 0;
}

void FileMap::prepare(std::int64_t offset, std::int64_t count) const {
  const PageRange pages = pagesOf(base, length, offset, count);
  if (pages.length == 0) return;
#ifdef MADV_POPULATE_READ
  if (::madvise(pages.start, pages.length, MADV_POPULATE_READ) == 0) return;
#endif
  ::madvise(pages.start, pages.length, MADV_WILLNEED);
}

void FileMap::release(std::int64_t offset, std::int64_t count) const {
  const PageRange pages = pagesOf(base, length, offset, count);
  if (pages.length != 0) ::madvise(pages.start, pages.length, MADV_DONTNEED);
}

void onMapFault(void (*handler)()) {
  const bool installed = faultHandler.exchange(handler) != nullptr;
  if (installed) return;
  struct sigaction action {};
  action.sa_sigaction = handleBusFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &before);
}

}  // namespace surfmend::platform
