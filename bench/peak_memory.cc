// Runs a command and prints the most anonymous memory (RssAnon) and the
// most resident memory in all (VmHWM) it held, in KiB, read from
// /proc/PID/status every millisecond while it runs (Linux only).
// Usage: surfmend_peak_memory COMMAND [ARGUMENT...]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

// The value in KiB of the status line `key`, or -1.
long statusValue(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0)
      return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s COMMAND [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::execvp(argv[1], argv + 1);
    ::_exit(127);
  }
  long anonymous = 0;
  long resident = 0;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    anonymous = std::max(anonymous, statusValue(child, "RssAnon"));
    resident = std::max(resident, statusValue(child, "VmHWM"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::printf("%ld %ld\n", anonymous, resident);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
