#ifndef SURFMEND_RUN_DIAGNOSTICS_H_
#define SURFMEND_RUN_DIAGNOSTICS_H_

#include <cstddef>
#include <string_view>

namespace surfmend {

// Takes the run's messages instead of the standard streams, for a program
// that reports on a run rather than showing it. Each call gets the text one
// call of warning(), fatal() or progress() would have printed, exactly.
class MessageSink {
 public:
  virtual void warningText(std::string_view text) = 0;
  // The run ends with status 1 right after this call.
  virtual void fatalText(std::string_view text) = 0;
  virtual void progressText(std::string_view text) = 0;

 protected:
  ~MessageSink() = default;
};

// From now on every message goes to `sink` (nullptr: the standard streams
// again). The sink must outlive its use.
void routeMessagesTo(MessageSink* sink);

// Prints the message to standard error, empties a guarded output and ends
// the run with status 1.
[[noreturn]] void fatal(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// Prints the message to standard error; the run goes on.
void warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints the progress message to standard output. A standard output that
// cannot be written loses the message without changing the run's status.
void progress(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Holding the messages, for a run that may yet start over another way
// with nothing of its first try shown. While held, warnings and progress
// wait in memory, in their order, and go out as they would have when
// released. `settle` is called before the held messages would pass
// kMostHeld bytes, and before a fatal error is shown: it must make sure
// that the run will not start over (or start it over, never to return),
// and then the messages go out and from then on are not held.
inline constexpr std::size_t kMostHeld = std::size_t{64} * 1024;
void holdMessages(void (*settle)());
bool messagesHeld();
// The held messages go out; from now on every message goes out as it
// comes.
void releaseMessages();
// The held messages are dropped, and so are as many of the messages to
// come as went out before: for a run that starts over from its beginning
// and says again what it said then.
void startMessagesOver();

// Ends the process with `status`. Every way the tool ends a run early goes
// through here, so a harness can replace this one function: it is defined
// in end_run.cc, which CMake builds apart from surfmend_core (the target
// surfmend_end_run). A program that links surfmend_core links that object
// too, or its own endRun, as the fuzz target does.
[[noreturn]] void endRun(int status);

}  // namespace surfmend

#endif  // SURFMEND_RUN_DIAGNOSTICS_H_
