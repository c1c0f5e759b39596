/*
 * Starts programs with posix_spawnp() and collects their exit status, and answers the tests' other
 * questions to the system the POSIX way. runProcess() starts and waits in one call. A HeldRun
 * keeps the process id, the read end of the standard error pipe and a `running` flag between
 * calls; whichever method collects the program clears the flag and closes the pipe, because a
 * child can be waited for only once. Later calls see the flag and return at once. Statuses pass
 * through exitStatusOfSystem(), so a signal reads the same everywhere.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/process.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace surfmend::testing_support {
namespace {

// Strings as execve takes them: an array of pointers that ends in null.
struct Arguments {
  // The pointers lead into the strings of `values`, so these must be in place first and stay
  // unchanged while the pointers are in use.
  explicit Arguments(std::vector<std::string> strings)
      : values(std::move(strings)) {
    pointers.reserve(values.size() + 1);
    for (std::string& each : values) pointers.push_back(each.data());
    pointers.push_back(nullptr);
  }
  // A copy's pointers would still lead into the strings of the original.
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  std::vector<std::string> values;
  std::vector<char*> pointers;
};

// The inherited environment, with the options' variables in place of any
// of the same name.
std::vector<std::string> environmentFor(const ProcessOptions& options) {
  std::vector<std::string> environment;
  for (char** each = environ; *each != nullptr; ++each) {
    const std::string_view entry(*each);
    const bool replaced =
        std::any_of(options.environment.begin(), options.environment.end(),
                    [&](const auto& setting) {
                      // The "=" makes the whole name count: setting HOME does not drop an
                      // inherited HOMEDIR.
                      return entry.starts_with(setting.first + "=");
                    });
    if (!replaced) environment.emplace_back(entry);
  }
  for (const auto& [name, value] : options.environment) {
    environment.push_back(name + "=" + value);
  }
  return environment;
}

// The child must not have been collected before. A signal that reaches the test itself can
// interrupt the wait, which then starts again.
int waitFor(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return exitStatusOfSystem(status);
}

// The file actions of a child with standard input on the null device,
// standard output in the named file and standard error as `addError` puts
// it; the working folder changes after the streams, which are named from
// the test's own folder.
template <typename AddError>
void standardStreams(posix_spawn_file_actions_t& actions,
                     const std::string& standardOutput,
                     const ProcessOptions& options, const AddError& addError) {
  // The child carries out the actions in the order they are added here. The caller destroys
  // `actions` after the start.
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                   standardOutput.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  addError(actions);
  if (!options.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions,
                                         options.workingDirectory.c_str());
  }
}

}  // namespace

int runProcess(const std::vector<std::string>& argv,
               const std::string& standardOutput,
               const std::string& standardError,
               const ProcessOptions& options) {
  posix_spawn_file_actions_t actions;
  standardStreams(actions, standardOutput, options, [&](auto& each) {
    posix_spawn_file_actions_addopen(&each, STDERR_FILENO,
                                     standardError.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  });

  Arguments environment(environmentFor(options));
  Arguments arguments(argv);
  pid_t child = 0;
  const int spawned =
      posix_spawnp(&child, arguments.pointers[0], &actions, nullptr,
                   arguments.pointers.data(), environment.pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // A program that could not be started gives 127, as a shell does for a command it cannot find.
  if (spawned != 0) return 127;
  return waitFor(child);
}

// `running` is true from a successful start until the program is collected; the read end is open
// for just that time. `pid` keeps its value afterwards, for processId().
struct HeldRun::Process {
  pid_t pid = -1;
  int stderrReadEnd = -1;
  bool running = false;

  // Returns -1 when nothing runs, so the destructor can call it in any state. The signal goes
  // before the close: a program held in a write would otherwise die of SIGPIPE, with status 141.
  // The close goes before the wait, as a program that catches the signal and writes on would block
  // on the full pipe for good.
  int end(int signal) {
    if (!running) return -1;
    ::kill(pid, signal);
    running = false;
    ::close(stderrReadEnd);
    return waitFor(pid);
  }
};

HeldRun::HeldRun(const std::vector<std::string>& argv,
                 const std::string& standardOutput,
                 const ProcessOptions& options)
    : process(std::make_unique<Process>()) {
  int pipeEnds[2] = {-1, -1};
  // With O_CLOEXEC the program gets neither end as such, only the duplicate that becomes its
  // standard error. If there is no pipe, `running` stays false and the object acts as one whose
  // program never started.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  standardStreams(actions, standardOutput, options, [&](auto& each) {
    posix_spawn_file_actions_adddup2(&each, pipeEnds[1], STDERR_FILENO);
  });
  // Whatever the test runner ignores or blocks, the program meets signals
  // as a shell's foreground job would.
  posix_spawnattr_t attributes;
  // Ignored and blocked signals outlast the start of a new program: under a runner that ignores
  // SIGINT, interrupt() would do nothing. The flags are needed, as the two sets have no effect
  // without them.
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  Arguments environment(environmentFor(options));
  Arguments arguments(argv);
  const int spawned =
      posix_spawnp(&process->pid, arguments.pointers[0], &actions, &attributes,
                   arguments.pointers.data(), environment.pointers.data());
  posix_spawnattr_destroy(&attributes);
  // The test must give up its own write end, closed here after the start: finish() reads until end
  // of file, which comes only when no write end is open.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  process->stderrReadEnd = pipeEnds[0];
  process->running = spawned == 0;
  // No other method closes it when `running` is false.
  if (!process->running) ::close(pipeEnds[0]);
}

HeldRun::~HeldRun() { process->end(SIGKILL); }

bool HeldRun::waitUntilHeld() {
  if (!process->running) return false;
  const int capacity = ::fcntl(process->stderrReadEnd, F_GETPIPE_SZ);
  // Looks about once a millisecond, so it gives up after a minute or a little more.
  for (int wait = 0; wait < 60000; ++wait) {
    int held = 0;
    // FIONREAD counts the unread bytes without taking any, so the pipe stays full. A write can
    // wait for room before the last byte is used, hence the margin: with a capacity of 65536,
    // 61441 bytes are enough.
    if (::ioctl(process->stderrReadEnd, FIONREAD, &held) == 0 &&
        held > capacity - 4096) {
      return true;
    }
    int status = 0;
    // This collects the program if it has ended, and its status is dropped; finish() and kill()
    // then return -1.
    if (::waitpid(process->pid, &status, WNOHANG) == process->pid) {
      process->running = false;
      ::close(process->stderrReadEnd);
      return false;
    }
    ::usleep(1000);
  }
  // Time is up, but the program still runs and `running` stays true, so it can still be finished
  // or killed.
  return false;
}

int HeldRun::finish() {
  if (!process->running) return -1;
  // Reading comes before waiting: a program held by the full pipe could not end otherwise. The
  // bytes themselves are dropped.
  std::array<char, 65536> sink{};
  while (::read(process->stderrReadEnd, sink.data(), sink.size()) > 0) {
  }
  process->running = false;
  ::close(process->stderrReadEnd);
  return waitFor(process->pid);
}

int HeldRun::kill() { return process->end(SIGKILL); }

int HeldRun::interrupt() { return process->end(SIGINT); }

ConsoleRun runOnConsole(const std::vector<std::string>& /*argv*/,
                        unsigned /*codePage*/) {
  // `ran` and `shown` keep their default of false.
  return {.missing = "consoles and their code pages are Windows's"};
}

// The same sum as in exitStatusOfSystem(): 128 + 2 = 130 for SIGINT, and 137 for SIGKILL below.
int interruptedStatus() { return 128 + SIGINT; }

int killedStatus() { return 128 + SIGKILL; }

std::string makePrivateDirectory() {
  const char* const tmpdir = std::getenv("TMPDIR");
  std::string pattern = (tmpdir != nullptr && tmpdir[0] != '\0')
                            ? std::string(tmpdir)
                            : std::string("/tmp");
  pattern += "/surfmend-test-XXXXXX";
  // mkdtemp() replaces the X's in place and gives the folder to this user alone. A failure returns
  // an empty string.
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

bool makeDirectories(const std::string& path) {
  std::error_code error;
  // The returned bool is false for a folder that already exists, so success is judged by the error
  // code.
  std::filesystem::create_directories(path, error);
  return !error;
}

bool removeTree(const std::string& path) {
  std::error_code error;
  // A path that does not exist is no error, so this gives true for it.
  std::filesystem::remove_all(path, error);
  return !error;
}

long processId() { return static_cast<long>(::getpid()); }

// Replaces an existing value. environmentFor() reads the environment at each start, so programs
// started later see the change.
void setEnvironment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

bool onPosixSystem() { return true; }

long HeldRun::processId() const { return static_cast<long>(process->pid); }

// A child whose parent died belongs to init now: nothing to find.
std::size_t endLeftChildrenOf(long /*parent*/) { return 0; }

bool underWine() { return false; }

// waitpid() and std::system() encode a status alike, so this serves both: exit(3) gives 3, an end
// by signal 11 gives 139.
int exitStatusOfSystem(int result) {
  return WIFEXITED(result) ? WEXITSTATUS(result) : 128 + WTERMSIG(result);
}

}  // namespace surfmend::testing_support
