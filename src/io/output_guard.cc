#include "io/output_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace surfmend {
namespace {

// Read by a signal handler: a lock-free atomic type, written before the
// handlers are installed.
volatile std::sig_atomic_t guardedFd = -1;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void emptyOutputAndRaise(int signal) {
  emptyGuardedOutput();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void installHandlers() {
  for (const int signal : kEndingSignals) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0 ||
        current.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction handler {};
    handler.sa_handler = emptyOutputAndRaise;
    sigemptyset(&handler.sa_mask);
    sigaction(signal, &handler, nullptr);
  }
}

}  // namespace

void armOutputGuard(int fd) {
  struct stat status {};
  // Devices and pipes have nothing to empty.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return;
  guardedFd = fd;
  static const bool installed = (installHandlers(), true);
  static_cast<void>(installed);
}

void disarmOutputGuard() { guardedFd = -1; }

void emptyGuardedOutput() {
  const int fd = guardedFd;
  if (fd >= 0) static_cast<void>(::ftruncate(fd, 0));
}

}  // namespace surfmend
