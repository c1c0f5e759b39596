#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/this_process.h"

namespace surfmend::platform {
namespace {

// Every signal sent from outside whose default action ends the process.
// SIGPIPE and SIGXFSZ are not among them: the tool ignores both, so that a
// failed write fails as a write.
constexpr int kInterruptions[] = {
    SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
    SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

sigset_t interruptionSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kInterruptions) sigaddset(&set, signal);
  return set;
}

void (*interruptHandler)() = nullptr;

extern "C" void handleInterrupt(int signal) {
  if (interruptHandler != nullptr) interruptHandler();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

static_assert(sizeof(sigset_t) <= 128 && alignof(sigset_t) <= 8,
              "InterruptionsHeld keeps a signal mask");

}  // namespace

InterruptionsHeld::InterruptionsHeld() : saved{} {
  const sigset_t set = interruptionSet();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &set, &previous);
  std::memcpy(saved, &previous, sizeof previous);
}

InterruptionsHeld::~InterruptionsHeld() {
  sigset_t previous;
  std::memcpy(&previous, saved, sizeof previous);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void prepareStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Opens the lowest free descriptor, which is this one.
    const int opened =
        ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0) ::close(opened);
  }
}

// The C library buffers a terminal by lines.
bool progressNeedsFlush() { return false; }

void letFailedWritesFail() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void onInterrupt(void (*handler)()) {
  interruptHandler = handler;
  for (const int signal : kInterruptions) {
    struct sigaction current {};
    // Ignored stays ignored, and a handler someone else installed (a
    // profiler's, a sanitizer's) stays theirs.
    if (sigaction(signal, nullptr, &current) != 0 ||
        (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = handleInterrupt;
    // One interruption at a time: the handler is not re-entered.
    action.sa_mask = interruptionSet();
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace surfmend::platform
