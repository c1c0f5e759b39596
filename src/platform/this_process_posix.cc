#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/this_process.h"

namespace surfmend::platform {
namespace {

// Every catchable signal whose default action ends the process, as any of
// them can come from outside (watchdogs send SIGABRT, timeout -s any).
// SIGPIPE and SIGXFSZ are not among them: the tool ignores both, so that a
// failed write fails as a write.
constexpr int kInterruptions[] = {
    SIGINT,    SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGABRT, SIGSEGV,
    SIGBUS,    SIGTRAP,   SIGSYS,  SIGFPE,  SIGILL,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};

// Calls `each` with every interruption: the fixed ones and the real-time
// signals, whose range the C library sets at run time.
template <typename Each>
void forEachInterruption(Each each) {
  for (const int signal : kInterruptions) each(signal);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) each(signal);
#endif
}

sigset_t interruptionSet() {
  sigset_t set;
  sigemptyset(&set);
  forEachInterruption([&set](int signal) { sigaddset(&set, signal); });
  return set;
}

void (*interruptHandler)() = nullptr;

extern "C" void handleInterrupt(int signal) {
  if (interruptHandler != nullptr) interruptHandler();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// The interruption noted for a run that ends itself, 0 while none is.
volatile std::sig_atomic_t noted = 0;
void (*wakeRun)() = nullptr;

// A byte here starts the grace after which the run is ended all the same.
int graceStarts[2] = {-1, -1};
long graceMs = 0;

extern "C" void noteInterrupt(int signal) {
  if (noted != 0) handleInterrupt(signal);
  noted = signal;
  if (wakeRun != nullptr) wakeRun();
  const char byte = 0;
  if (graceStarts[1] >= 0) static_cast<void>(::write(graceStarts[1], &byte, 1));
}

// The thread that ends a run that does not end itself within its grace.
// It takes no interruption: each comes to the run's own thread, and cuts
// short whatever call holds it there.
void* endAfterTheGrace(void* /*unused*/) {
  char byte = 0;
  while (::read(graceStarts[0], &byte, 1) < 0 && errno == EINTR) {
  }
  const timespec wait{graceMs / 1000, (graceMs % 1000) * 1000000L};
  ::nanosleep(&wait, nullptr);
  if (interruptHandler != nullptr) interruptHandler();
  endAsInterrupted();
}

void watchTheGrace(std::chrono::milliseconds grace) {
  graceMs = static_cast<long>(grace.count());
  if (::pipe(graceStarts) != 0) return;
  for (const int end : graceStarts) ::fcntl(end, F_SETFD, FD_CLOEXEC);
  const sigset_t all = interruptionSet();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &all, &before);
  pthread_t thread{};
  // A thread the system refuses leaves the run to end itself.
  if (::pthread_create(&thread, nullptr, endAfterTheGrace, nullptr) == 0) {
    ::pthread_detach(thread);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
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

bool isSystemHelpSwitch(std::string_view /*argument*/) { return false; }

bool consoleIsOursAlone() { return false; }

std::int64_t processId() { return ::getpid(); }

bool endWithParent(std::int64_t parent) {
  // Ignored, SIGTERM would let a worker outlive the scan that stops it.
  ::signal(SIGTERM, SIG_DFL);
#if defined(__linux__)
  // A signal it can handle: a worker that writes into a mirror removes
  // the hidden name of what it was writing (its scratch files have none).
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) return true;
#endif
  // A parent that died before the request was made has sent nothing.
  return ::getppid() == static_cast<pid_t>(parent);
}

int usableProcessors() {
#if defined(__linux__)
  // A set large enough for any machine's processors.
  constexpr int kMostProcessors = 8192;
  cpu_set_t* const set = CPU_ALLOC(kMostProcessors);
  if (set != nullptr) {
    const std::size_t size = CPU_ALLOC_SIZE(kMostProcessors);
    const int count =
        ::sched_getaffinity(0, size, set) == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (count > 0) return count;
  }
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

void waitForKey() {}

bool standardStreamIsOpen(int which) {
  return ::fcntl(which, F_GETFD) != -1 || errno != EBADF;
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
  const sigset_t all = interruptionSet();
  forEachInterruption([&all](int signal) {
    struct sigaction current {};
    // Ignored stays ignored (nohup), and a handler someone else installed
    // (a profiler's, a sanitizer's) stays theirs.
    if (sigaction(signal, nullptr, &current) != 0 ||
        (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) {
      return;
    }
    struct sigaction action {};
    action.sa_handler = handleInterrupt;
    // One interruption at a time: the handler is not re-entered.
    action.sa_mask = all;
    sigaction(signal, &action, nullptr);
  });
}

void onInterruptLetRunEnd(void (*wake)(), void (*handler)(),
                          std::chrono::milliseconds grace) {
  onInterrupt(handler);
  wakeRun = wake;
  watchTheGrace(grace);
  const sigset_t all = interruptionSet();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    // Only where onInterrupt took it.
    if (sigaction(signal, nullptr, &current) != 0 ||
        (current.sa_flags & SA_SIGINFO) != 0 ||
        current.sa_handler != handleInterrupt) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = noteInterrupt;
    action.sa_mask = all;
    // Not restarted: a write that waits for a reader who reads no more
    // fails, and the run ends all the same.
    sigaction(signal, &action, nullptr);
  }
}

bool interrupted() { return noted != 0; }

void endAsInterrupted() {
  const int signal = noted != 0 ? static_cast<int>(noted) : SIGTERM;
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal);
  ::_exit(128 + signal);
}

void holdInterruptionsToTheEnd() {
  const sigset_t set = interruptionSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace surfmend::platform
