#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"

extern char** environ;

namespace surfmend::testing_support {

int runProcess(const std::vector<std::string>& argv,
               const std::string& standardOutput,
               const std::string& standardError,
               const ProcessOptions& options) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                   standardOutput.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
                                   standardError.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // After the streams, which are named from the test's own folder.
  if (!options.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions,
                                         options.workingDirectory.c_str());
  }

  std::vector<std::string> environment;
  for (char** each = environ; *each != nullptr; ++each) {
    const std::string_view entry(*each);
    const bool replaced =
        std::any_of(options.environment.begin(), options.environment.end(),
                    [&](const auto& setting) {
                      return entry.starts_with(setting.first + "=");
                    });
    if (!replaced) environment.emplace_back(entry);
  }
  for (const auto& [name, value] : options.environment) {
    environment.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (std::string& each : environment) envp.push_back(each.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments = argv;
  std::vector<char*> args;
  args.reserve(arguments.size() + 1);
  for (std::string& each : arguments) args.push_back(each.data());
  args.push_back(nullptr);

  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return 127;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return exitStatusOfSystem(status);
}

std::string makePrivateDirectory() {
  const char* const tmpdir = std::getenv("TMPDIR");
  std::string pattern = (tmpdir != nullptr && tmpdir[0] != '\0')
                            ? std::string(tmpdir)
                            : std::string("/tmp");
  pattern += "/surfmend-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

long processId() { return static_cast<long>(::getpid()); }

bool hasPosixShell() { return true; }

int exitStatusOfSystem(int result) {
  return WIFEXITED(result) ? WEXITSTATUS(result) : 128 + WTERMSIG(result);
}

}  // namespace surfmend::testing_support
