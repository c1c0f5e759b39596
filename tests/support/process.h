#ifndef SURFMEND_TESTS_SUPPORT_PROCESS_H_
#define SURFMEND_TESTS_SUPPORT_PROCESS_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

// What the tests need of the operating system, one implementation file per
// platform (process_posix.cc, process_windows.cc), as for the tool itself.
namespace surfmend::testing_support {

struct ProcessOptions {
  // Set in the environment the child inherits, in place of any inherited
  // variable of the same name.
  std::vector<std::pair<std::string, std::string>> environment;
  // Where the child starts; empty for the test's own folder.
  std::string workingDirectory;
};

// Runs `argv` (the program first, looked up in PATH when it is a bare name,
// then its arguments, each passed exactly as given, without a shell) with
// standard input on the null device and standard output and standard error in
// the named files, and waits for it. Returns the exit status; a process killed
// by a signal gives 128 plus the signal, so a crash never passes for 0 or 1.
int runProcess(const std::vector<std::string>& argv,
               const std::string& standardOutput,
               const std::string& standardError,
               const ProcessOptions& options = {});

// A run of a program whose standard error is a pipe that the test reads
// only when it says so: once the pipe is full, the program's next write to
// standard error holds it where it stands, so that the test can end it
// there. Standard input is the null device, standard output the named file.
// A run still going when the object dies is killed and waited for.
class HeldRun {
 public:
  HeldRun(const std::vector<std::string>& argv,
          const std::string& standardOutput,
          const ProcessOptions& options = {});
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;
  ~HeldRun();

  // Waits until the pipe is all but full; false if the program ended, or
  // never started.
  bool waitUntilHeld();
  // Reads the rest of standard error, so that the program can go on, and
  // waits for its end; the exit status as runProcess gives it.
  int finish();
  // Ends the program at once, as SIGKILL or TerminateProcess does, and
  // waits; its status.
  int kill();
  // Interrupts the program as Ctrl-C at its terminal or console does, and
  // waits; its status.
  int interrupt();
  // The program's process id, also once it has ended.
  long processId() const;

 private:
  struct Process;
  std::unique_ptr<Process> process;
};

// `argv` run with its standard output and error on a console of the
// test's own, whose output code page is set to `codePage` first (Windows
// only). `ran` tells that it ran there, with `exitStatus`; `shown` that the
// console could also be read back: then `rows` holds the text of each row
// down to the cursor, in UTF-8 and without the blanks at its end, and
// `codePageAfter` the console's code page once the program had ended.
// `missing` says what this system's console lacks when it is not `shown`.
struct ConsoleRun {
  bool ran = false;
  bool shown = false;
  int exitStatus = -1;
  std::vector<std::string> rows;
  unsigned codePageAfter = 0;
  std::string missing;
};
ConsoleRun runOnConsole(const std::vector<std::string>& argv,
                        unsigned codePage);

// Waits up to 5 s for the processes that the process `parent` started to
// end, then ends those still there; returns how many it had to end. Where
// POSIX's kernel ends a scan's workers with it (the fault tests check that),
// it finds none.
std::size_t endLeftChildrenOf(long parent);
// Whether the tests run under Wine, whose process start differs.
bool underWine();

// The status of a run that Ctrl-C ended, as HeldRun::interrupt gives it.
int interruptedStatus();
// The status of a run that HeldRun::kill ended.
int killedStatus();

// Makes a new, empty directory only this user can use, under the system's
// temporary folder; returns its path without a trailing separator.
std::string makePrivateDirectory();

// Makes `path` and every folder above it that is missing; removes `path`
// and everything under it. Both take paths of any length, on Windows too,
// where the C runtime under std::filesystem stops at the classic limit.
bool makeDirectories(const std::string& path);
bool removeTree(const std::string& path);

// The current process, so that a forked child leaves the private directory
// alone.
long processId();
// Sets a variable in this process's environment, which its children inherit.
void setEnvironment(const std::string& name, const std::string& value);

// Whether the tests run on a POSIX system, with its shell, devices, FIFOs
// and rlimits: false on Windows, where tests that need them skip with a
// message.
bool onPosixSystem();
// The exit status in what std::system() returned, as runProcess gives it.
int exitStatusOfSystem(int result);

}  // namespace surfmend::testing_support

#endif  // SURFMEND_TESTS_SUPPORT_PROCESS_H_
