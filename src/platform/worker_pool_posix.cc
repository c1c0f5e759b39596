#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/files.h"
#include "platform/unique_fd.h"
#include "platform/worker_pool.h"

extern char** environ;

namespace surfmend {
namespace {

// The program's own executable: argv[0] where it holds a path (also the
// case when an emulator or a script started the program under another
// name), else the kernel's link to the running file; without /proc, the
// search of PATH that found the program.
std::string ownExecutable(const char* programName, bool& searchPath) {
  searchPath = false;
  if (std::strchr(programName, '/') != nullptr) return programName;
  std::array<char, PATH_MAX> path{};
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length > 0 && static_cast<std::size_t>(length) < path.size()) {
    return {path.data(), static_cast<std::size_t>(length)};
  }
  searchPath = true;
  return programName;
}

// Releases the spawn's file actions however a start ends.
class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions); }
  posix_spawn_file_actions_t* get() { return &actions; }

 private:
  posix_spawn_file_actions_t actions{};
};

// Releases the spawn's attributes however a start ends.
class SpawnAttributes {
 public:
  SpawnAttributes() { ::posix_spawnattr_init(&attributes); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes); }
  posix_spawnattr_t* get() { return &attributes; }

 private:
  posix_spawnattr_t attributes{};
};

// A pipe with `flags` (O_CLOEXEC, O_NONBLOCK) on both ends: at once where
// the system has pipe2, else set on each end before any process starts
// (the pool starts its workers only while it holds the starting lock).
bool openPipe(std::array<int, 2>& ends, int flags) {
#if defined(__APPLE__)
  if (::pipe(ends.data()) != 0) return false;
  for (const int end : ends) {
    const int status = ::fcntl(end, F_GETFL);
    if (((flags & O_CLOEXEC) != 0 && ::fcntl(end, F_SETFD, FD_CLOEXEC) != 0) ||
        status < 0 ||
        ((flags & O_NONBLOCK) != 0 &&
         ::fcntl(end, F_SETFL, status | O_NONBLOCK) != 0)) {
      ::close(ends[0]);
      ::close(ends[1]);
      return false;
    }
  }
  return true;
#else
  return ::pipe2(ends.data(), flags) == 0;
#endif
}

// A pipe whose two ends close on exec: only the copy made onto the
// worker's standard stream stays open in it.
bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  std::array<int, 2> ends{-1, -1};
  if (!openPipe(ends, O_CLOEXEC)) return false;
  readEnd = UniqueFd(ends[0]);
  writeEnd = UniqueFd(ends[1]);
  return true;
}

// The workers running now, for a signal handler that must end them: a
// slot's id is cleared before the worker is reaped, so that a number the
// system may give to another process is never signalled.
constexpr std::size_t kMostTracked = 4096;
// How long a worker asked to stop may take to remove what it made.
constexpr std::chrono::milliseconds kGraceToStop{2000};
std::array<std::atomic<pid_t>, kMostTracked> runningWorkers{};

void track(std::size_t slot, pid_t pid) {
  if (slot < kMostTracked) runningWorkers[slot].store(pid);
}

// A byte for each SIGCHLD and each finished start, so that both are one
// more descriptor in the poll: a worker closes its pipes a moment before it
// has ended, and the one thread must not stand still in waitpid meanwhile.
std::array<int, 2> wakeUp{-1, -1};

void writeWakeUp() {
  const char byte = 0;
  static_cast<void>(::write(wakeUp[1], &byte, 1));
}

void noteChildEnded(int /*signal*/) {
  const int saved = errno;
  writeWakeUp();
  errno = saved;
}

bool watchChildEnds() {
  if (wakeUp[0] >= 0) return true;
  if (!openPipe(wakeUp, O_CLOEXEC | O_NONBLOCK)) return false;
  struct sigaction action {};
  action.sa_handler = noteChildEnded;
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGCHLD, &action, nullptr);
  return true;
}

// Set by wakeNow(), and taken by the next() it wakes.
std::atomic<bool> wakeAsked{false};

void drainWakeUp() {
  std::array<char, 256> bytes{};
  while (::read(wakeUp[0], bytes.data(), bytes.size()) > 0) {
  }
}

WorkerEnd endOf(int status) {
  if (WIFEXITED(status)) {
    return {WorkerEnd::Way::kExited,
            static_cast<std::uint32_t>(WEXITSTATUS(status))};
  }
  if (WIFSIGNALED(status)) {
    return {WorkerEnd::Way::kSignalled,
            static_cast<std::uint32_t>(WTERMSIG(status))};
  }
  return {};
}

// At most this many starts at once: each start holds its thread until the
// new process has executed the program.
constexpr std::size_t kMostStarters = 8;

}  // namespace

struct WorkerPool::State {
  struct Slot {
    enum class Phase { kFree, kStarting, kRunning };
    Phase phase = Phase::kFree;
    pid_t pid = -1;
    UniqueFd output;
    UniqueFd error;
  };
  // A start asked for, and what came of it.
  struct Start {
    std::size_t slot = 0;
    std::string executable;
    bool searchPath = false;
    std::vector<std::string> argv;
    pid_t pid = -1;  // -1: refused.
    UniqueFd output;
    UniqueFd error;
  };

  State(std::size_t count, int watchedFd)
      : slots(count), watched(watchedFd), watchingEnds(watchChildEnds()) {
    // The threads that start workers live as long as the pool: on Linux a
    // worker's parent-death signal follows the thread that started it.
    // A thread the system refuses (a limit on processes, as in a
    // container near its pids.max) is one starter fewer; with none, every
    // start is refused, and each file says so.
    // They take no signal: each comes to the caller's thread, and cuts
    // short whatever call holds it there.
    const std::size_t starterCount = std::min(count, kMostStarters);
    starters.reserve(starterCount);
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &workersMask);
    for (std::size_t i = 0; i < starterCount; ++i) {
      pthread_t thread{};
      if (::pthread_create(&thread, nullptr, &State::runStarter, this) != 0) {
        break;
      }
      starters.push_back(thread);
    }
    ::pthread_sigmask(SIG_SETMASK, &workersMask, nullptr);
  }
  static void* runStarter(void* state) {
    static_cast<State*>(state)->startWorkers();
    return nullptr;
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    {
      const std::lock_guard lock(mutex);
      closing = true;
    }
    asked.notify_all();
    for (const pthread_t starter : starters) ::pthread_join(starter, nullptr);
  }

  void startWorkers() {
    for (;;) {
      Start start;
      {
        std::unique_lock lock(mutex);
        asked.wait(lock, [this] { return closing || !requests.empty(); });
        if (closing) return;
        start = std::move(requests.front());
        requests.pop_front();
        ++inFlight;
      }
      spawn(start);
      {
        const std::lock_guard lock(mutex);
        done.push_back(std::move(start));
        --inFlight;
      }
      settled.notify_all();
      writeWakeUp();
    }
  }

  void spawn(Start& start) const {
    std::vector<char*> argv;
    for (std::string& argument : start.argv) argv.push_back(argument.data());
    argv.push_back(nullptr);
    UniqueFd outputWrite;
    UniqueFd errorWrite;
    if (!makePipe(start.output, outputWrite) ||
        !makePipe(start.error, errorWrite)) {
      return;
    }
    FileActions actions;
    ::posix_spawn_file_actions_adddup2(actions.get(), outputWrite.get(),
                                       STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.get(), errorWrite.get(),
                                       STDERR_FILENO);
    // The worker takes signals as its caller does, not as its starter.
    SpawnAttributes attributes;
    ::posix_spawnattr_setsigmask(attributes.get(), &workersMask);
    ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int failed =
        start.searchPath
            ? ::posix_spawnp(&pid, start.executable.c_str(), actions.get(),
                             attributes.get(), argv.data(), environ)
            : ::posix_spawn(&pid, start.executable.c_str(), actions.get(),
                            attributes.get(), argv.data(), environ);
    if (failed == 0) {
      start.pid = pid;
      track(start.slot, pid);
    }
  }

  // Takes the starts that have finished; a refused one is the event.
  bool takeStarts(WorkerEvent& event) {
    const std::lock_guard lock(mutex);
    while (!done.empty()) {
      Start start = std::move(done.front());
      done.pop_front();
      Slot& worker = slots[start.slot];
      if (start.pid < 0) {
        worker = Slot{};
        event = {WorkerEvent::Kind::kStartRefused, start.slot, {}, {}};
        return true;
      }
      worker.phase = Slot::Phase::kRunning;
      worker.pid = start.pid;
      worker.output = std::move(start.output);
      worker.error = std::move(start.error);
      if (stopping) ::kill(worker.pid, killed ? SIGKILL : SIGTERM);
    }
    return false;
  }

  // After askAllToStop(): how long a poll may wait, in milliseconds (-1:
  // for ever); those still running once the grace has passed are killed.
  int pollTimeout() {
    if (!stopping || killed) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        stopDeadline - std::chrono::steady_clock::now());
    if (left.count() > 0) return static_cast<int>(left.count()) + 1;
    killed = true;
    for (const Slot& worker : slots) {
      if (worker.phase == Slot::Phase::kRunning) ::kill(worker.pid, SIGKILL);
    }
    return -1;
  }

  // Reads the next pipe the last poll found ready; false when none is
  // left. A pipe at its end is closed on the way, and `closed` set.
  bool readReady(WorkerEvent& event, bool& closed) {
    while (nextPolled < polled.size()) {
      const pollfd ready = polled[nextPolled];
      const std::size_t i = polledSlot[nextPolled++];
      if (ready.revents == 0) continue;
      Slot& worker = slots[i];
      UniqueFd* const pipe = worker.output.get() == ready.fd  ? &worker.output
                             : worker.error.get() == ready.fd ? &worker.error
                                                              : nullptr;
      if (pipe == nullptr) continue;
      const std::int64_t got =
          platform::readSome(pipe->get(), buffer.data(), buffer.size());
      if (got <= 0) {
        pipe->reset();
        closed = true;
        continue;
      }
      nextToRead = (i + 1) % slots.size();
      event = {pipe == &worker.output ? WorkerEvent::Kind::kOutput
                                      : WorkerEvent::Kind::kErrorOutput,
               i,
               {buffer.data(), static_cast<std::size_t>(got)},
               {}};
      return true;
    }
    return false;
  }

  // A worker whose pipes are both at their end has ended, or is about
  // to: its end is the next event once the system has it. `anyBusy` says
  // whether any slot is taken.
  bool reapEnded(WorkerEvent& event, bool& anyBusy) {
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const Slot& worker = slots[i];
      if (worker.phase == Slot::Phase::kFree) continue;
      anyBusy = true;
      if (worker.phase != Slot::Phase::kRunning || worker.output.valid() ||
          worker.error.valid()) {
        continue;
      }
      WorkerEnd end;
      // Without the wake-up pipe, there is nothing to poll for: wait.
      if (reap(i, end, !watchingEnds)) {
        event = {WorkerEvent::Kind::kEnded, i, {}, end};
        return true;
      }
    }
    return false;
  }

  enum class Polled { kReady, kEvent, kFailed };
  // Waits until a pipe can be read (kReady, for readReady()), the watched
  // descriptor's reader has gone (kEvent) or a wake-up or an interruption
  // came (kReady, with nothing to read); kFailed when poll fails.
  Polled pollPipes(WorkerEvent& event) {
    // Each worker's pipes, from the one after the last read, so that a
    // worker that writes much cannot keep the others waiting.
    polled.clear();
    polledSlot.clear();
    for (std::size_t k = 0; k < slots.size(); ++k) {
      const std::size_t i = (nextToRead + k) % slots.size();
      for (const UniqueFd* pipe : {&slots[i].output, &slots[i].error}) {
        if (!pipe->valid()) continue;
        polled.push_back({pipe->get(), POLLIN, 0});
        polledSlot.push_back(i);
      }
    }
    const std::size_t pipes = polled.size();
    // Asking for no event still hears of an error or a hang-up: a pipe or
    // socket whose reader has gone.
    const bool watching = watched >= 0 && !watchedClosed;
    if (watching) polled.push_back({watched, 0, 0});
    if (watchingEnds) polled.push_back({wakeUp[0], POLLIN, 0});
    if (::poll(polled.data(), static_cast<nfds_t>(polled.size()),
               pollTimeout()) < 0) {
      polled.clear();
      polledSlot.clear();
      return errno == EINTR ? Polled::kReady : Polled::kFailed;
    }
    if (watchingEnds && polled.back().revents != 0) drainWakeUp();
    if (watching && (polled[pipes].revents & (POLLERR | POLLHUP)) != 0) {
      watchedClosed = true;
      event = {WorkerEvent::Kind::kWatchedClosed, 0, {}, {}};
      return Polled::kEvent;
    }
    polled.resize(pipes);
    nextPolled = 0;
    return Polled::kReady;
  }

  // Reaps the worker in `slot`, whose pipes are closed, if it has ended
  // (or, with `wait`, once it has); false while it runs on.
  bool reap(std::size_t slot, WorkerEnd& end, bool wait) {
    Slot& worker = slots[slot];
    int status = 0;
    pid_t ended = -1;
    do {
      ended = ::waitpid(worker.pid, &status, wait ? 0 : WNOHANG);
    } while (ended < 0 && errno == EINTR);
    if (ended == 0) return false;
    track(slot, 0);
    worker = Slot{};
    end = ended < 0 ? WorkerEnd{} : endOf(status);
    return true;
  }

  std::vector<Slot> slots;
  int watched;
  bool watchedClosed = false;
  const bool watchingEnds;
  std::size_t nextToRead = 0;  // Where the next round of reads begins.
  std::array<char, 65536> buffer{};
  // The last poll's pipes, and the next of them to read.
  std::vector<pollfd> polled;
  std::vector<std::size_t> polledSlot;
  std::size_t nextPolled = 0;

  std::mutex mutex;
  std::condition_variable asked;
  std::condition_variable settled;
  std::deque<Start> requests;
  std::deque<Start> done;
  std::size_t inFlight = 0;
  bool closing = false;
  std::vector<pthread_t> starters;
  sigset_t workersMask{};
  // Set by askAllToStop(); `killed` once the grace has passed.
  bool stopping = false;
  bool killed = false;
  std::chrono::steady_clock::time_point stopDeadline;
};

WorkerPool::WorkerPool(std::size_t slots, int watched)
    : state(std::make_unique<State>(slots, watched)) {}

WorkerPool::~WorkerPool() { stopAll(); }

bool WorkerPool::start(std::size_t slot, const char* programName,
                       const std::vector<std::string>& arguments) {
  State& s = *state;
  if (s.starters.empty()) return false;
  State::Start start;
  start.slot = slot;
  start.executable = ownExecutable(programName, start.searchPath);
  start.argv.emplace_back(programName);
  start.argv.insert(start.argv.end(), arguments.begin(), arguments.end());
  s.slots[slot].phase = State::Slot::Phase::kStarting;
  {
    const std::lock_guard lock(s.mutex);
    s.requests.push_back(std::move(start));
  }
  s.asked.notify_one();
  return true;
}

bool WorkerPool::next(WorkerEvent& event) {
  State& s = *state;
  for (;;) {
    if (wakeAsked.exchange(false)) {
      event = {WorkerEvent::Kind::kWoken, 0, {}, {}};
      return true;
    }
    if (s.takeStarts(event)) return true;
    bool anyBusy = false;
    if (s.reapEnded(event, anyBusy)) return true;
    if (!anyBusy) return false;

    // What the last poll found ready, before polling again: one poll
    // serves every pipe it woke. A pipe closed on the way may have ended
    // its worker: look again first.
    bool closed = false;
    if (s.readReady(event, closed)) return true;
    if (closed) continue;
    switch (s.pollPipes(event)) {
      case State::Polled::kReady:
        break;
      case State::Polled::kEvent:
        return true;
      case State::Polled::kFailed:
        return false;
    }
  }
}

void WorkerPool::stopAll() {
  State& s = *state;
  {
    // No start is left half made: those not begun are dropped, those under
    // way are waited for, and their workers ended below.
    std::unique_lock lock(s.mutex);
    s.requests.clear();
    s.settled.wait(lock, [&s] { return s.inFlight == 0; });
  }
  WorkerEvent refused;
  while (s.takeStarts(refused)) {
  }
  // Asked first, so that each removes what it made; those still running
  // after a while are killed.
  for (std::size_t i = 0; i < s.slots.size(); ++i) {
    State::Slot& worker = s.slots[i];
    if (worker.phase != State::Slot::Phase::kRunning) {
      worker = State::Slot{};
      continue;
    }
    ::kill(worker.pid, SIGTERM);
    worker.output.reset();
    worker.error.reset();
  }
  const auto deadline = std::chrono::steady_clock::now() + kGraceToStop;
  for (std::size_t i = 0; i < s.slots.size(); ++i) {
    if (s.slots[i].phase != State::Slot::Phase::kRunning) continue;
    WorkerEnd end;
    while (!s.reap(i, end, false)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(s.slots[i].pid, SIGKILL);
        static_cast<void>(s.reap(i, end, true));
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

void WorkerPool::askAllToStop() {
  State& s = *state;
  {
    // Starts not begun are refused, and told so by next(); those under way
    // are asked as they come in.
    const std::lock_guard lock(s.mutex);
    for (State::Start& start : s.requests) {
      start.pid = -1;
      s.done.push_back(std::move(start));
    }
    s.requests.clear();
  }
  s.stopping = true;
  s.stopDeadline = std::chrono::steady_clock::now() + kGraceToStop;
  for (const State::Slot& worker : s.slots) {
    if (worker.phase == State::Slot::Phase::kRunning) {
      ::kill(worker.pid, SIGTERM);
    }
  }
  writeWakeUp();
}

void WorkerPool::wakeNow() {
  wakeAsked.store(true);
  if (wakeUp[1] >= 0) writeWakeUp();
}

void WorkerPool::stopAllNow() {
  for (std::size_t i = 0; i < kMostTracked; ++i) {
    const pid_t pid = runningWorkers[i].load();
    if (pid > 0) ::kill(pid, SIGTERM);
  }
  // A bounded wait for them, in steps a signal handler may take; then
  // those left are killed. The scanner ends next.
  const timespec step{0, 2000000};
  for (long waited = 0; waited < kGraceToStop.count() * 1000000L;
       waited += step.tv_nsec) {
    bool running = false;
    for (std::size_t i = 0; i < kMostTracked; ++i) {
      const pid_t pid = runningWorkers[i].load();
      if (pid <= 0) continue;
      if (::waitpid(pid, nullptr, WNOHANG) == 0) {
        running = true;
      } else {
        runningWorkers[i].store(0);
      }
    }
    if (!running) return;
    ::nanosleep(&step, nullptr);
  }
  for (std::size_t i = 0; i < kMostTracked; ++i) {
    const pid_t pid = runningWorkers[i].load();
    if (pid > 0) ::kill(pid, SIGKILL);
  }
}

}  // namespace surfmend
