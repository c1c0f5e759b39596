// The WebAssembly side of this_process.h (WASI and the browser): one
// process, no signals, no other processes, no console of its own.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/this_process.h"

namespace surfmend::platform {

// Nothing can interrupt a run between two of its steps.
InterruptionsHeld::InterruptionsHeld() : saved{} {}
// No signal mask to restore.
InterruptionsHeld::~InterruptionsHeld() { static_cast<void>(saved); }

// Nothing interrupts a run here.
void holdInterruptionsToTheEnd() {}

bool isSystemHelpSwitch(std::string_view /*argument*/) { return false; }

bool consoleIsOursAlone() { return false; }

std::int64_t processId() { return 1; }

// No worker is ever started.
bool endWithParent(std::int64_t /*parent*/) { return true; }

int usableProcessors() { return 1; }

void waitForKey() {}

bool standardStreamIsOpen(int which) {
  return ::fcntl(which, F_GETFD) != -1 || errno != EBADF;
}

// The host gives every module its three standard streams.
void prepareStandardStreams() {}

bool progressNeedsFlush() { return false; }

// A failed write returns its error: there is no signal to ignore.
void letFailedWritesFail() {}

// No signal reaches the module: the host ends it whole.
void onInterrupt(void (* /*handler*/)()) {}

}  // namespace surfmend::platform
