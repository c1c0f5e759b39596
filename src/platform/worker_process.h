#ifndef SURFMEND_PLATFORM_WORKER_PROCESS_H_
#define SURFMEND_PLATFORM_WORKER_PROCESS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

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

// A copy of the running program, started again on one task: it sees the
// caller's environment, the caller's standard input and error, and a pipe for
// standard output, which the caller reads. Several may run at once, from
// several threads; each is started with nothing open but its three standard
// streams' handles, so that no pipe stays open in another worker. Not copyable:
// it owns the process and the pipe.
class WorkerProcess {
 public:
  WorkerProcess() = default;
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;
  // A worker still running is waited for, after its pipe is closed.
  ~WorkerProcess();

  // `programName` is the program's argv[0], which finds its executable
  // where the system cannot tell it. False when no worker could be started.
  bool start(const char* programName,
             const std::vector<std::string>& arguments);
  // Reads what the worker wrote: the byte count, 0 at its end, -1 on an
  // error.
  std::int64_t readSome(char* data, std::size_t count);
  // Waits for the worker to end.
  WorkerEnd finish();

 private:
  UniqueFd output;
  std::intptr_t process = -1;  // A process id, or a Windows handle.
};

}  // namespace surfmend

#endif  // SURFMEND_PLATFORM_WORKER_PROCESS_H_
