// Preloaded into a run by the fault tests (LD_PRELOAD, Linux), so that the
// calls no file system can be made to fail on cue fail once:
//
//   SURFMEND_FAIL=close:TEXT      the first close() of a descriptor whose
//                                 path holds TEXT closes it, then fails
//   SURFMEND_FAIL=ftruncate:TEXT  the first ftruncate() of one fails and
//                                 changes nothing
//
// both with EIO. A path is the one /proc gives the descriptor, so a file
// without a name reads as its folder's path followed by "/#...".

#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> failed{false};

bool failsNow(const char* call, int fd) {
  const char* const setting = std::getenv("SURFMEND_FAIL");
  const std::size_t length = std::strlen(call);
  if (setting == nullptr || failed.load() ||
      std::strncmp(setting, call, length) != 0 || setting[length] != ':') {
    return false;
  }
  std::array<char, 64> link{};
  std::snprintf(link.data(), link.size(), "/proc/self/fd/%d", fd);
  std::array<char, PATH_MAX + 1> path{};
  const ssize_t got = ::readlink(link.data(), path.data(), PATH_MAX);
  if (got <= 0 || std::strstr(path.data(), setting + length + 1) == nullptr) {
    return false;
  }
  return !failed.exchange(true);
}

template <typename Call>
Call real(const char* name) {
  return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int close(int fd) {
  static const auto next = real<int (*)(int)>("close");
  const bool fail = failsNow("close", fd);
  const int closed = next(fd);
  if (!fail) return closed;
  errno = EIO;
  return -1;
}

extern "C" int ftruncate(int fd, off_t length) {
  static const auto next = real<int (*)(int, off_t)>("ftruncate");
  if (failsNow("ftruncate", fd)) {
    errno = EIO;
    return -1;
  }
  return next(fd, length);
}
