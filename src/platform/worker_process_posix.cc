#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/worker_process.h"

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

}  // namespace

WorkerProcess::~WorkerProcess() {
  if (process < 0) return;
  output.reset();
  static_cast<void>(finish());
}

bool WorkerProcess::start(const char* programName,
                          const std::vector<std::string>& arguments) {
  bool searchPath = false;
  std::string executable = ownExecutable(programName, searchPath);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(programName));
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  // Both ends close on exec: only the copy made onto descriptor 1 stays
  // open in the worker.
  std::array<int, 2> pipe{-1, -1};
  if (::pipe2(pipe.data(), O_CLOEXEC) != 0) return false;
  UniqueFd readEnd(pipe[0]);
  const UniqueFd writeEnd(pipe[1]);
  FileActions actions;
  ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(),
                                     STDOUT_FILENO);
  pid_t pid = -1;
  const int failed =
      searchPath ? ::posix_spawnp(&pid, executable.c_str(), actions.get(),
                                  nullptr, argv.data(), environ)
                 : ::posix_spawn(&pid, executable.c_str(), actions.get(),
                                 nullptr, argv.data(), environ);
  if (failed != 0) return false;
  output = std::move(readEnd);
  process = pid;
  return true;
}

std::int64_t WorkerProcess::readSome(char* data, std::size_t count) {
  return platform::readSome(output.get(), data, count);
}

WorkerEnd WorkerProcess::finish() {
  int status = 0;
  pid_t ended = -1;
  do {
    ended = ::waitpid(static_cast<pid_t>(process), &status, 0);
  } while (ended < 0 && errno == EINTR);
  process = -1;
  output.reset();
  if (ended < 0) return {};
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

}  // namespace surfmend
