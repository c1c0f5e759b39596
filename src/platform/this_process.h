#ifndef SURFMEND_PLATFORM_THIS_PROCESS_H_
#define SURFMEND_PLATFORM_THIS_PROCESS_H_

// The running process as the platform has it: its standard streams, its
// console, and the signals or console events that interrupt it.
// this_process_posix.cc and this_process_windows.cc each implement all of
// this.
#include <chrono>
#include <cstdint>
#include <string_view>

namespace surfmend::platform {

// A standard stream that started closed is opened on the null device, so
// that no file opened later takes its place; standard output is buffered
// as on POSIX, also on a console. A console that shows standard output or
// error shows the tool's UTF-8 text for the run (its code page is restored
// at the end); files and pipes get the same bytes as everywhere.
void prepareStandardStreams();
// Whether standard input (0), output (1) or error (2) was open when the
// process started; ask before prepareStandardStreams(), which opens a
// closed one on the null device.
bool standardStreamIsOpen(int which);
// Whether each progress line must be flushed to be seen as it happens: a
// buffered standard output on a console, where the C runtime has no line
// buffering.
bool progressNeedsFlush();
// A write that fails (a reader gone, a file-size limit) must fail as a
// write, not end the process from outside.
void letFailedWritesFail();
// Calls `handler` when the user or the system interrupts the run (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGXCPU and every other signal sent
// from outside whose default ends the process; Ctrl-C or closing the
// console), then ends the process as the interruption would have.
// `handler` must be safe in a signal handler. Interruptions that the caller
// ignores or handles itself stay as they are.
void onInterrupt(void (*handler)());
// The same for a program that ends its own run once asked: the first
// SIGINT, SIGTERM or SIGHUP (on Windows, the first console event) is only
// noted and `wake` called (async-signal-safe), and the run goes on until
// it sees interrupted() and calls endAsInterrupted(). A second
// interruption, or any other, ends the process at once, as onInterrupt;
// so does the first, `grace` after it came, if the run has not ended by
// then (a report whose reader reads no more can hold it).
void onInterruptLetRunEnd(void (*wake)(), void (*handler)(),
                          std::chrono::milliseconds grace);
// Whether an interruption has been noted.
bool interrupted();
// Ends the process as the noted interruption would have ended it.
[[noreturn]] void endAsInterrupted();
// From now until the process ends, every interruption waits (and so dies
// with it): for a worker whose result has taken its name, and which must
// yet report it.
void holdInterruptionsToTheEnd();

// This process's id, as the system gives it.
std::int64_t processId();
// From now on this process ends when `parent`, the process that started
// it, ends, also when it ends without a word (kill -9): on Linux the
// kernel sends SIGTERM, which a worker can handle to remove what it made
// (and which is no longer ignored, whatever the parent set); on Windows the
// parent's job object ends its workers, and a thread that waits on the parent
// ends one that is not in the job yet. False when `parent` has already gone.
bool endWithParent(std::int64_t parent);
// How many processors this process may run on (its affinity), at least 1.
int usableProcessors();

// Whether this process is alone on a console that was made for it, as
// when Explorer starts a console program: that window closes as the
// program ends, taking its messages along. Never on POSIX.
bool consoleIsOursAlone();
// Waits until a key is pressed on that console.
void waitForKey();

// Whether `argument` is the system's own way to ask a program for its help:
// /? on Windows. On POSIX there is none (/? is a path there).
bool isSystemHelpSwitch(std::string_view argument);

// While one lives, an interruption waits: its handler never sees a state
// half made, such as a name that exists but is not yet recorded. Not
// nested.
class InterruptionsHeld {
 public:
  InterruptionsHeld();
  InterruptionsHeld(const InterruptionsHeld&) = delete;
  InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;
  ~InterruptionsHeld();

 private:
  // The signal mask to restore, where the platform has one.
  alignas(8) unsigned char saved[128];
};

}  // namespace surfmend::platform

#endif  // SURFMEND_PLATFORM_THIS_PROCESS_H_
