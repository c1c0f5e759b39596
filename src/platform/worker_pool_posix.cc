#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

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

// Releases the spawn's file actions however start() returns.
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

// A pipe whose two ends close on exec: only the copy made onto the
// worker's standard stream stays open in it.
bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  std::array<int, 2> ends{-1, -1};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return false;
  readEnd = UniqueFd(ends[0]);
  writeEnd = UniqueFd(ends[1]);
  return true;
}

// The workers running now, for a signal handler that must end them: a
// slot's id is cleared before the worker is reaped, so that a number the
// system may give to another process is never signalled.
constexpr std::size_t kMostTracked = 4096;
std::array<std::atomic<pid_t>, kMostTracked> runningWorkers{};

void killTracked(std::size_t slot) {
  if (slot >= kMostTracked) return;
  const pid_t pid = runningWorkers[slot].load();
  if (pid > 0) ::kill(pid, SIGKILL);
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

}  // namespace

struct WorkerPool::State {
  struct Slot {
    pid_t pid = -1;
    UniqueFd output;
    UniqueFd error;
  };

  State(std::size_t count, int watchedFd) : slots(count), watched(watchedFd) {}

  // Waits for the worker in `slot`, whose pipes are closed.
  WorkerEnd reap(std::size_t slot) {
    Slot& worker = slots[slot];
    if (slot < kMostTracked) runningWorkers[slot].store(0);
    int status = 0;
    pid_t ended = -1;
    do {
      ended = ::waitpid(worker.pid, &status, 0);
    } while (ended < 0 && errno == EINTR);
    worker = Slot{};
    return ended < 0 ? WorkerEnd{} : endOf(status);
  }

  std::vector<Slot> slots;
  int watched;
  bool watchedClosed = false;
  std::size_t nextToRead = 0;  // Where the next round of reads begins.
  std::array<char, 65536> buffer{};
  std::vector<pollfd> polled;
  std::vector<std::size_t> polledSlot;
};

WorkerPool::WorkerPool(std::size_t slots, int watched)
    : state(std::make_unique<State>(slots, watched)) {}

WorkerPool::~WorkerPool() { stopAll(); }

bool WorkerPool::start(std::size_t slot, const char* programName,
                       const std::vector<std::string>& arguments) {
  bool searchPath = false;
  const std::string executable = ownExecutable(programName, searchPath);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(programName));
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  UniqueFd outputRead;
  UniqueFd outputWrite;
  UniqueFd errorRead;
  UniqueFd errorWrite;
  if (!makePipe(outputRead, outputWrite) || !makePipe(errorRead, errorWrite)) {
    return false;
  }
  FileActions actions;
  ::posix_spawn_file_actions_adddup2(actions.get(), outputWrite.get(),
                                     STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(actions.get(), errorWrite.get(),
                                     STDERR_FILENO);
  pid_t pid = -1;
  const int failed =
      searchPath ? ::posix_spawnp(&pid, executable.c_str(), actions.get(),
                                  nullptr, argv.data(), environ)
                 : ::posix_spawn(&pid, executable.c_str(), actions.get(),
                                 nullptr, argv.data(), environ);
  if (failed != 0) return false;
  State::Slot& worker = state->slots[slot];
  worker.pid = pid;
  worker.output = std::move(outputRead);
  worker.error = std::move(errorRead);
  if (slot < kMostTracked) runningWorkers[slot].store(pid);
  return true;
}

bool WorkerPool::next(WorkerEvent& event) {
  State& s = *state;
  for (;;) {
    // A worker whose pipes are both at their end has ended, or is about
    // to: its end is the next event.
    bool anyRunning = false;
    for (std::size_t i = 0; i < s.slots.size(); ++i) {
      const State::Slot& worker = s.slots[i];
      if (worker.pid < 0) continue;
      if (!worker.output.valid() && !worker.error.valid()) {
        event = {WorkerEvent::Kind::kEnded, i, {}, s.reap(i)};
        return true;
      }
      anyRunning = true;
    }
    if (!anyRunning) return false;

    // Each worker's pipes, from the one after the last read, so that a
    // worker that writes much cannot keep the others waiting.
    s.polled.clear();
    s.polledSlot.clear();
    for (std::size_t k = 0; k < s.slots.size(); ++k) {
      const std::size_t i = (s.nextToRead + k) % s.slots.size();
      for (const UniqueFd* pipe : {&s.slots[i].output, &s.slots[i].error}) {
        if (!pipe->valid()) continue;
        s.polled.push_back({pipe->get(), POLLIN, 0});
        s.polledSlot.push_back(i);
      }
    }
    // Asking for no event still hears of an error or a hang-up: a pipe or
    // socket whose reader has gone.
    const bool watching = s.watched >= 0 && !s.watchedClosed;
    if (watching) s.polled.push_back({s.watched, 0, 0});
    if (::poll(s.polled.data(), s.polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (watching && (s.polled.back().revents & (POLLERR | POLLHUP)) != 0) {
      s.watchedClosed = true;
      event = {WorkerEvent::Kind::kWatchedClosed, 0, {}, {}};
      return true;
    }
    for (std::size_t p = 0; p < s.polledSlot.size(); ++p) {
      if (s.polled[p].revents == 0) continue;
      const std::size_t i = s.polledSlot[p];
      State::Slot& worker = s.slots[i];
      const bool isOutput = worker.output.get() == s.polled[p].fd;
      UniqueFd& pipe = isOutput ? worker.output : worker.error;
      const std::int64_t got =
          platform::readSome(pipe.get(), s.buffer.data(), s.buffer.size());
      if (got <= 0) {
        pipe.reset();
        continue;
      }
      s.nextToRead = (i + 1) % s.slots.size();
      event = {isOutput ? WorkerEvent::Kind::kOutput
                        : WorkerEvent::Kind::kErrorOutput,
               i,
               {s.buffer.data(), static_cast<std::size_t>(got)},
               {}};
      return true;
    }
  }
}

void WorkerPool::stopAll() {
  State& s = *state;
  for (std::size_t i = 0; i < s.slots.size(); ++i) {
    State::Slot& worker = s.slots[i];
    if (worker.pid < 0) continue;
    ::kill(worker.pid, SIGKILL);
    worker.output.reset();
    worker.error.reset();
    static_cast<void>(s.reap(i));
  }
}

void WorkerPool::stopAllNow() {
  for (std::size_t i = 0; i < kMostTracked; ++i) killTracked(i);
}

}  // namespace surfmend
