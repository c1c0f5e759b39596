#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/handles_windows.h"
#include "platform/program_windows.h"
#include "platform/this_process.h"
#include "platform/wide_path_windows.h"
#include "platform/worker_pool.h"

namespace surfmend {

using platform::appendQuoted;
using platform::OwnedHandle;
using platform::ownExecutable;
namespace {

// An inheritable copy of a standard handle, or none.
HANDLE inheritableCopy(DWORD which) {
  const HANDLE standard = ::GetStdHandle(which);
  HANDLE copy = nullptr;
  if (standard == nullptr || standard == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(::GetCurrentProcess(), standard, ::GetCurrentProcess(),
                         &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

// Inheritable handles exist only while one worker is being started, so no
// other worker can take a copy of them.
std::mutex startingWorker;

// The POSIX signal that stands for the exception a process died of, 0 for
// an ordinary exit status.
int signalOfException(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_STACK_OVERFLOW:
      return 11;  // SIGSEGV
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
      return 4;  // SIGILL
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
      return 8;  // SIGFPE
    case EXCEPTION_BREAKPOINT:
      return 5;  // SIGTRAP
    case STATUS_CONTROL_C_EXIT:
      return 2;        // SIGINT
    case 0xC0000374U:  // STATUS_HEAP_CORRUPTION
    case 0xC0000409U:  // STATUS_STACK_BUFFER_OVERRUN, also abort()'s fast fail
      return 6;        // SIGABRT
    default:
      return 0;
  }
}

// The job that holds every worker: closing its last handle, as the
// system does when this process ends however it ends, ends them all.
std::atomic<HANDLE> workersJob{nullptr};

HANDLE jobEndingOnClose() {
  if (HANDLE job = workersJob.load()) return job;
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation,
                                 &limits, sizeof(limits))) {
    ::CloseHandle(job);
    return nullptr;
  }
  workersJob.store(job);
  return job;
}

WorkerEnd endOf(HANDLE process) {
  ::WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  if (::GetExitCodeProcess(process, &code) == 0) return {};
  if (const int signal = signalOfException(code)) {
    return {WorkerEnd::Way::kSignalled, static_cast<std::uint32_t>(signal)};
  }
  return {WorkerEnd::Way::kExited, static_cast<std::uint32_t>(code)};
}

}  // namespace

// Anonymous pipes cannot be waited on together: one thread reads each,
// and the events meet in one queue that next() takes from in order.
struct WorkerPool::State {
  struct Queued {
    WorkerEvent::Kind kind;
    std::size_t slot;
    std::string bytes;
    WorkerEnd end;
  };
  struct Slot {
    OwnedHandle process;
    std::thread output;
    std::thread error;
    int pipesOpen = 0;
    bool running = false;
  };

  explicit State(std::size_t count) : slots(count) {}

  void push(Queued event) {
    const std::lock_guard lock(mutex);
    queue.push_back(std::move(event));
    arrived.notify_one();
  }

  // Reads one pipe to its end; the last pipe of a worker to end tells its
  // end.
  void read(std::size_t slot, HANDLE pipe, WorkerEvent::Kind kind) {
    const OwnedHandle owned(pipe);
    std::string chunk(65536, '\0');
    for (;;) {
      DWORD got = 0;
      if (!::ReadFile(pipe, chunk.data(), static_cast<DWORD>(chunk.size()),
                      &got, nullptr) ||
          got == 0) {
        break;
      }
      push({kind, slot, chunk.substr(0, got), {}});
    }
    bool last = false;
    {
      const std::lock_guard lock(mutex);
      last = --slots[slot].pipesOpen == 0;
    }
    if (last) {
      push({WorkerEvent::Kind::kEnded,
            slot,
            {},
            endOf(slots[slot].process.get())});
    }
  }

  void join(std::size_t slot) {
    Slot& worker = slots[slot];
    if (worker.output.joinable()) worker.output.join();
    if (worker.error.joinable()) worker.error.join();
    worker.process.reset();
    worker.running = false;
  }

  bool anyRunning() const {
    for (const Slot& worker : slots) {
      if (worker.running) return true;
    }
    return false;
  }

  // Waits, with the lock held, until an event is queued, nothing runs or
  // wakeNow() was called; after askAllToStop(), those still running when
  // the grace has passed are ended.
  void waitForEvent(std::unique_lock<std::mutex>& lock) {
    const auto ready = [this] {
      return !queue.empty() || !anyRunning() || woken;
    };
    if (stopping && !killed && !arrived.wait_until(lock, deadline, ready)) {
      killed = true;
      for (const Slot& worker : slots) {
        if (worker.running) ::TerminateProcess(worker.process.get(), 1);
      }
    }
    arrived.wait(lock, ready);
  }

  std::vector<Slot> slots;
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<Queued> queue;
  Queued current{};
  bool woken = false;
  // Set by askAllToStop(); `killed` once the grace has passed.
  bool stopping = false;
  bool killed = false;
  std::chrono::steady_clock::time_point deadline;
};

namespace {
// The pool there is, for wakeNow().
std::atomic<void*> currentPool{nullptr};
// How long a worker asked to stop may take to end.
constexpr std::chrono::milliseconds kGraceToStop{2000};
}  // namespace

WorkerPool::WorkerPool(std::size_t slots, int /*watched*/)
    : state(std::make_unique<State>(slots)) {
  static_cast<void>(jobEndingOnClose());
  currentPool.store(state.get());
}

WorkerPool::~WorkerPool() {
  currentPool.store(nullptr);
  stopAll();
}

bool WorkerPool::start(std::size_t slot, const char* /*programName*/,
                       const std::vector<std::string>& arguments) {
  const std::wstring executable = ownExecutable();
  if (executable.empty()) return false;
  std::wstring commandLine;
  appendQuoted(commandLine, executable);
  for (const std::string& argument : arguments) {
    commandLine += L' ';
    appendQuoted(commandLine, platform::wideOf(argument));
  }

  const std::lock_guard lock(startingWorker);

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE ends[4] = {};
  if (!::CreatePipe(&ends[0], &ends[1], &inheritable, 0)) return false;
  OwnedHandle outputRead(ends[0]);
  const OwnedHandle outputWrite(ends[1]);
  if (!::CreatePipe(&ends[2], &ends[3], &inheritable, 0)) return false;
  OwnedHandle errorRead(ends[2]);
  const OwnedHandle errorWrite(ends[3]);
  ::SetHandleInformation(outputRead.get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errorRead.get(), HANDLE_FLAG_INHERIT, 0);
  const OwnedHandle input(inheritableCopy(STD_INPUT_HANDLE));

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = outputWrite.get();
  startup.hStdError = errorWrite.get();
  PROCESS_INFORMATION started{};
  // A Ctrl-C waits until the worker is in the job that it ends; a process
  // whose maker died while making it may never run (seen under Wine).
  const platform::InterruptionsHeld held;
  // Not suspended: a worker that this process cannot put in the job, as it
  // dies in between, must run to see that and end (endWithParent). A
  // worker starts no process of its own that could escape the job.
  if (!::CreateProcessW(executable.c_str(), commandLine.data(), nullptr,
                        nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                        nullptr, &startup, &started)) {
    return false;
  }
  const OwnedHandle thread(started.hThread);
  if (HANDLE job = workersJob.load()) {
    static_cast<void>(::AssignProcessToJobObject(job, started.hProcess));
  }

  State& s = *state;
  State::Slot& worker = s.slots[slot];
  worker.process.reset(started.hProcess);
  worker.pipesOpen = 2;
  worker.running = true;
  HANDLE const output = outputRead.release();
  HANDLE const error = errorRead.release();
  worker.output = std::thread(
      [&s, slot, output] { s.read(slot, output, WorkerEvent::Kind::kOutput); });
  worker.error = std::thread([&s, slot, error] {
    s.read(slot, error, WorkerEvent::Kind::kErrorOutput);
  });
  return true;
}

bool WorkerPool::next(WorkerEvent& event) {
  State& s = *state;
  {
    std::unique_lock lock(s.mutex);
    s.waitForEvent(lock);
    if (s.woken) {
      s.woken = false;
      event = {WorkerEvent::Kind::kWoken, 0, {}, {}};
      return true;
    }
    if (s.queue.empty()) return false;
    s.current = std::move(s.queue.front());
    s.queue.pop_front();
  }
  if (s.current.kind == WorkerEvent::Kind::kEnded) s.join(s.current.slot);
  event = {s.current.kind, s.current.slot, s.current.bytes, s.current.end};
  return true;
}

void WorkerPool::stopAll() {
  State& s = *state;
  for (std::size_t i = 0; i < s.slots.size(); ++i) {
    State::Slot& worker = s.slots[i];
    if (!worker.running) continue;
    ::TerminateProcess(worker.process.get(), 1);
  }
  for (std::size_t i = 0; i < s.slots.size(); ++i) {
    if (s.slots[i].running) s.join(i);
  }
  const std::lock_guard lock(s.mutex);
  s.queue.clear();
}

// Each worker has had the console's event too, and ends on its own.
void WorkerPool::askAllToStop() {
  State& s = *state;
  const std::lock_guard lock(s.mutex);
  s.stopping = true;
  s.deadline = std::chrono::steady_clock::now() + kGraceToStop;
}

void WorkerPool::wakeNow() {
  if (auto* const s = static_cast<State*>(currentPool.load())) {
    const std::lock_guard lock(s->mutex);
    s->woken = true;
    s->arrived.notify_all();
  }
}

void WorkerPool::stopAllNow() {
  if (HANDLE job = workersJob.load()) ::TerminateJobObject(job, 1);
}

}  // namespace surfmend
