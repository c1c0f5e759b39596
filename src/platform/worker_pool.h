#ifndef SURFMEND_PLATFORM_WORKER_POOL_H_
#define SURFMEND_PLATFORM_WORKER_POOL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace surfmend {

// How a worker ended: its exit status, or the signal that ended it. A
// crash is a signal on every platform: on Windows the exceptions that POSIX
// raises as signals (an access violation, an illegal instruction, a
// division by zero, ...) read as those signals' numbers.
struct WorkerEnd {
  enum class Way { kExited, kSignalled, kUnknown };
  Way way = Way::kUnknown;  // kUnknown: the system could not tell.
  std::uint32_t code = 0;   // The status, or the signal.
};

// One thing that happened in a pool.
struct WorkerEvent {
  enum class Kind {
    kOutput,         // `bytes` from the worker's standard output
    kErrorOutput,    // `bytes` from its standard error
    kEnded,          // the worker ended, as `end` says; its slot is free
    kStartRefused,   // the system refused to start it; its slot is free
    kWatchedClosed,  // the watched descriptor's reader has gone
    kWoken,          // wakeNow() was called
  };
  Kind kind = Kind::kEnded;
  std::size_t slot = 0;
  std::string_view bytes;  // Valid until the next call of next().
  WorkerEnd end;
};

// Copies of the running program, started again each on one task, in
// numbered slots, and one wait for whatever happens next among them, so
// that one thread runs them all (as make and ninja run their jobs). A
// worker sees the caller's environment and standard input, and a pipe of
// its own for standard output and for standard error; nothing else of the
// caller's stays open in it.
//
// No worker outlives the pool's process by more than a moment: the pool's
// end, stopAll() and stopAllNow() end them, and so does the kernel when the
// process dies without a word (on Linux each worker asks for a signal at
// its parent's death, see platform::endWithParent; on Windows all belong to
// a job object that ends them as its last handle closes). One pool at a
// time in a process. Not copyable: it owns the processes and the pipes.
class WorkerPool {
 public:
  // `slots` workers at most; `watched` is a descriptor whose reader's going
  // is an event (the report's standard output), or -1.
  WorkerPool(std::size_t slots, int watched);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Ends every worker still running and waits for it.
  ~WorkerPool();

  // Starts a worker in the free `slot` with `arguments` after the program's
  // name. `programName` is the program's argv[0], which finds its
  // executable where the system cannot tell it. False when the system
  // refuses at once; where starts run beside the caller (on POSIX, so that
  // one thread is never held by the system's work of starting a program),
  // a refusal comes later, as kStartRefused.
  bool start(std::size_t slot, const char* programName,
             const std::vector<std::string>& arguments);
  // Waits for the next event. False when no worker runs and there is
  // nothing left to tell.
  bool next(WorkerEvent& event);
  // Ends every worker and waits for each; nothing more is told of them.
  // On POSIX each is asked first (SIGTERM), so that it removes what it
  // made, and killed only when it has not ended within two seconds.
  void stopAll();
  // The same from a signal handler or an interruption's own thread:
  // async-signal-safe.
  static void stopAllNow();
  // Asks every worker to end and starts no more: on POSIX with SIGTERM, on
  // Windows by the console event that they have had with their caller.
  // next() goes on telling their output and their ends, and kills those
  // still running two seconds later.
  void askAllToStop();
  // Makes the next() that waits, or the next one to be called, return
  // kWoken: from a signal handler or an interruption's own thread
  // (async-signal-safe).
  static void wakeNow();

 private:
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace surfmend

#endif  // SURFMEND_PLATFORM_WORKER_POOL_H_
