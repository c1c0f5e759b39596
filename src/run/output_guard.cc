#include "run/output_guard.h"

#include <csignal>

#include "platform/files.h"
#include "platform/replacement.h"
#include "platform/this_process.h"

namespace surfmend {
namespace {

// Read by a signal handler: a lock-free atomic type, written before the
// handlers are installed.
volatile std::sig_atomic_t guardedFd = -1;

}  // namespace

void armOutputGuard(int fd) {
  platform::FileIdentity identity;
  // Devices and pipes have nothing to empty.
  if (!platform::identifyFile(fd, identity) ||
      identity.kind != platform::FileKind::kRegular) {
    return;
  }
  guardedFd = fd;
  guardAgainstInterruptions();
}

void guardAgainstInterruptions() {
  static const bool installed =
      (platform::onInterrupt(emptyGuardedOutput), true);
  static_cast<void>(installed);
}

void disarmOutputGuard() { guardedFd = -1; }

void emptyGuardedOutput() {
  const int fd = guardedFd;
  if (fd >= 0) static_cast<void>(platform::truncateToEmpty(fd));
  platform::Replacement::discardCurrent();
}

}  // namespace surfmend
