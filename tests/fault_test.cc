// Fault injection: full disks, file-size limits and refused permissions end
// the run with status 1 and their message, never touch the input, and leave
// no scratch file behind. However a run ends, even by SIGKILL, the output's
// name holds what it held before or the complete result, never a part.

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::banner;
using testing_support::CliResult;
using testing_support::freshDirectory;
using testing_support::igesText;
using testing_support::inputWithLateWarnings;
using testing_support::kGlobal;
using testing_support::kPreviousOutput;
using testing_support::largeEntities;
using testing_support::namesIn;
using testing_support::readFile;
using testing_support::tempPath;
using testing_support::TestEntity;
using testing_support::writeFile;

const std::string kBinary = SURFMEND_BINARY;

std::string largeInput() {
  return igesText({"large"}, kGlobal, largeEntities());
}

struct Limits {
  std::string tmpdir;
  long fileSizeLimit = 0;  // Bytes; 0 for none.
  long memoryLimit = 0;    // Bytes of address space; 0 for none.
  // Root as the kernel checks an ordinary user: without the capabilities
  // that override file permissions.
  bool permissionsBind = false;
  bool stdoutReaderGone = false;  // Standard output: a pipe nobody reads.
  // surfmend-scan --jobs 1 on the input, instead of surfmend.
  bool scan = false;
  // Every parameter line through scratch, not read from the input.
  bool spooled = false;
};

void setLimit(int resource, long bytes) {
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(bytes);
  setrlimit(resource, &limit);
}

// In a forked child: runs the binary on the two files with its scratch
// stores in `tmpdir`, and never returns.
[[noreturn]] void execBinary(const std::string& infile,
                             const std::string& outfile,
                             const std::string& tmpdir) {
  setenv("TMPDIR", tmpdir.c_str(), 1);
  // The test build for a run that takes a test seam.
  const bool seamed = std::getenv("SURFMEND_SPOOL_PARAMETERS") != nullptr ||
                      std::getenv("SURFMEND_NO_MAP") != nullptr;
  const char* const binary = seamed ? SURFMEND_SEAMED_BINARY : kBinary.c_str();
  execl(binary, binary, infile.c_str(), outfile.c_str(),
        static_cast<char*>(nullptr));
  _exit(127);
}

// Runs the binary in a child under `limits`. SIGXFSZ keeps its default
// action: the tool itself must turn a file-size limit into a failed write.
CliResult runLimited(const std::string& infile, const std::string& outfile,
                     const Limits& limits) {
  const std::string out = tempPath(".stdout");
  const std::string err = tempPath(".stderr");
  int pipeEnds[2] = {-1, -1};
  if (limits.stdoutReaderGone && pipe(pipeEnds) != 0) ADD_FAILURE() << "pipe";
  const pid_t child = fork();
  if (child == 0) {
    int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (limits.stdoutReaderGone) {
      close(pipeEnds[0]);
      outFd = pipeEnds[1];
    }
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    if (limits.permissionsBind && geteuid() == 0 &&
        (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
         prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)) {
      _exit(126);
    }
    if (limits.fileSizeLimit > 0) setLimit(RLIMIT_FSIZE, limits.fileSizeLimit);
    if (limits.memoryLimit > 0) setLimit(RLIMIT_AS, limits.memoryLimit);
    if (limits.spooled) setenv("SURFMEND_SPOOL_PARAMETERS", "1", 1);
    if (limits.scan) {
      setenv("TMPDIR", limits.tmpdir.c_str(), 1);
      execl(SURFMEND_SCAN_BINARY, SURFMEND_SCAN_BINARY, "--jobs", "1",
            infile.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    execBinary(infile, outfile, limits.tmpdir);
  }
  if (limits.stdoutReaderGone) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return {testing_support::exitStatusOfSystem(status), readFile(out),
          readFile(err)};
}

// Runs a system tool through the argument-vector runner; its status, or
// 127 when it is not installed.
int runTool(const std::vector<std::string>& argv) {
  return testing_support::runProcess(argv, tempPath(".tool.out"),
                                     tempPath(".tool.err"));
}

std::uint64_t inodeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_ino;
}

// Closes a descriptor the test opened.
struct UniqueDescriptor {
  explicit UniqueDescriptor(int opened) : fd(opened) {}
  UniqueDescriptor(const UniqueDescriptor&) = delete;
  UniqueDescriptor& operator=(const UniqueDescriptor&) = delete;
  ~UniqueDescriptor() {
    if (fd >= 0) close(fd);
  }
  int fd;
};

bool isEmptyDirectory(const std::string& directory) {
  return std::filesystem::is_empty(directory);
}

// A small tmpfs mounted over `directory` for the life of the guard; the
// unmount is checked on every path out of the test.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(std::string directory) : where(std::move(directory)) {
    mounted =
        ::mount("surfmend-test", where.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  ~SmallTmpfs() {
    if (mounted && ::umount(where.c_str()) != 0) {
      ADD_FAILURE() << "cannot unmount the tmpfs over " << where;
    }
  }

  bool isMounted() const { return mounted; }

 private:
  std::string where;
  bool mounted = false;
};

// In a forked child, as root: a mount namespace of its own in which the
// process's /proc/self/fd is an empty tmpfs, as if there were no /proc, so
// that an unnamed file cannot be linked in. The rest of /proc stays, for
// the sanitizers. False when that cannot be had.
bool hideProc() {
  return unshare(CLONE_NEWNS) == 0 &&
         mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("surfmend-test", "/proc/self/fd", "tmpfs", 0, nullptr) == 0;
}

// A run whose standard error is a pipe that is only read when the test
// says so: once the pipe is full, the next warning blocks the run where it
// stands.
struct StuckRun {
  pid_t pid = -1;
  int stderrReadEnd = -1;
};

constexpr int kStatusNoHiddenProc = 125;

// Starts the binary with standard error on a pipe that is never read.
StuckRun startWithStderrStuck(const std::string& infile,
                              const std::string& outfile,
                              const std::string& tmpdir,
                              bool withoutProc = false,
                              bool hangupIgnored = false,
                              const char* seam = nullptr) {
  int pipeEnds[2] = {-1, -1};
  if (pipe(pipeEnds) != 0) ADD_FAILURE() << "pipe";
  const std::string out = tempPath(".stdout");
  const pid_t child = fork();
  if (child == 0) {
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(outFd, STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[0]);
    // Whatever the test runner ignores, the tool meets these as a shell's
    // foreground job would.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM}) {
      std::signal(signal, SIG_DFL);
    }
    // As nohup starts it.
    if (hangupIgnored) std::signal(SIGHUP, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // SIGQUIT leaves no core behind.
    setLimit(RLIMIT_CORE, 0);
    if (withoutProc && !hideProc()) _exit(kStatusNoHiddenProc);
    if (seam != nullptr) setenv(seam, "1", 1);
    execBinary(infile, outfile, tmpdir);
  }
  close(pipeEnds[1]);
  return {child, pipeEnds[0]};
}

// Waits until the run has written so many warnings that the pipe is all
// but full: it is then in the writing phase, the only one that warns about
// those entries.
bool waitUntilWriting(const StuckRun& run) {
  const int capacity = fcntl(run.stderrReadEnd, F_GETPIPE_SZ);
  for (int wait = 0; wait < 60000; ++wait) {
    int held = 0;
    if (ioctl(run.stderrReadEnd, FIONREAD, &held) == 0 &&
        held > capacity - 4096) {
      return true;
    }
    int status = 0;
    if (waitpid(run.pid, &status, WNOHANG) == run.pid) return false;
    usleep(1000);
  }
  return false;
}

// Reads the rest of the run's standard error, so that it finishes, and
// waits for it; its raw wait status.
int finish(const StuckRun& run) {
  std::array<char, 65536> sink{};
  while (read(run.stderrReadEnd, sink.data(), sink.size()) > 0) {
  }
  close(run.stderrReadEnd);
  int status = 0;
  waitpid(run.pid, &status, 0);
  return status;
}

// The same, keeping what the run wrote to standard error.
int finish(const StuckRun& run, std::string& err) {
  std::array<char, 65536> chunk{};
  for (ssize_t got = 0;
       (got = read(run.stderrReadEnd, chunk.data(), chunk.size())) > 0;) {
    err.append(chunk.data(), static_cast<std::size_t>(got));
  }
  close(run.stderrReadEnd);
  int status = 0;
  waitpid(run.pid, &status, 0);
  return status;
}

// Sends `signal` and waits for the run to end by it. A signal that never
// arrives (an emulator can drop one) fails the test after 30 s instead of
// holding it for ever: the run is then killed.
int killAndWait(const StuckRun& run, int signal) {
  EXPECT_EQ(kill(run.pid, signal), 0) << "cannot send " << strsignal(signal);
  int status = 0;
  for (int wait = 0; wait < 30000; ++wait) {
    if (waitpid(run.pid, &status, WNOHANG) == run.pid) {
      close(run.stderrReadEnd);
      return status;
    }
    usleep(1000);
  }
  ADD_FAILURE() << strsignal(signal) << " did not end the run";
  kill(run.pid, SIGKILL);
  waitpid(run.pid, &status, 0);
  close(run.stderrReadEnd);
  return status;
}

// Bytes the run has written so far into a new file in `directory`: one it
// holds open without a name, or a hidden one there.
std::uintmax_t bytesWrittenBeside(pid_t pid, const std::string& directory) {
  std::uintmax_t bytes = 0;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    const std::string target =
        std::filesystem::read_symlink(entry.path(), error).string();
    if (target.starts_with(directory + "/")) {
      struct stat status {};
      if (stat(entry.path().c_str(), &status) == 0) {
        bytes += static_cast<std::uintmax_t>(status.st_size);
      }
    }
  }
  return bytes;
}

class FaultTest : public testing::Test {
 protected:
  void SetUp() override {
    input = tempPath(".in.igs");
    contents = largeInput();
    writeFile(input, contents);
    output = tempPath(".out.igs");
    writeFile(output, kPreviousOutput);
    scratch = freshDirectory(".scratch");
  }

  // A failed run leaves both files as they were, and nothing behind.
  void expectFailure(const CliResult& result, const std::string& message) {
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, banner() + message);
    EXPECT_EQ(readFile(input), contents);
    EXPECT_EQ(readFile(output), kPreviousOutput) << "the output changed";
    EXPECT_TRUE(isEmptyDirectory(scratch)) << "a scratch file was left";
  }

  std::string input;
  std::string contents;
  std::string output;
  std::string scratch;
};

TEST_F(FaultTest, FileSizeLimitStopsAScratchStore) {
  const CliResult result = runLimited(input, output, {scratch, 64L * 1024});
  expectFailure(result, "Error, unable to use temporary storage.\n");
  EXPECT_EQ(result.out, "\nReading input IGES file.\n");
}

TEST_F(FaultTest, FileSizeLimitStopsTheOutputAndLeavesItEmpty) {
  // Room for the parameter store (64 of every 81 bytes) but not the output.
  const auto limit = static_cast<long>(contents.size() * 9 / 10);
  const CliResult result = runLimited(input, output, {scratch, limit});
  expectFailure(result, "Unable to write file " + output + ".\n");
  EXPECT_TRUE(result.out.ends_with("\nWriting output IGES file.\n"));
}

TEST_F(FaultTest, FullScratchFileSystem) {
  const SmallTmpfs tmpfs(scratch);
  if (!tmpfs.isMounted()) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): "
                    "full-scratch case skipped";
  }
  const CliResult result =
      runLimited(input, output, {.tmpdir = scratch, .spooled = true});
  expectFailure(result, "Error, unable to use temporary storage.\n");
}

TEST_F(FaultTest, RunningOutOfMemoryIsAnError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any "
                  "limit leaves: out-of-memory case skipped";
#elif defined(SURFMEND_TESTS_EMULATED)
  GTEST_SKIP() << "under the emulator an address-space limit bounds the "
                  "emulator, not the tool: out-of-memory case skipped";
#endif
  // A Global string of 48 MB is held in memory whole; 32 MB of address
  // space cannot hold it. The run repairs, so the output would be written.
  const std::string text(std::size_t{48} * 1000 * 1000, 'x');
  writeFile(input, igesText({"huge"},
                            "1H,,1H;," + std::to_string(text.size()) + "H" +
                                text + ";",
                            {{.type = 144, .parameters = "144,1,0,0,3;"}}));
  const std::string before = readFile(input);
  const CliResult result = runLimited(
      input, output, {.tmpdir = scratch, .memoryLimit = 32L * 1024 * 1024});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, banner() + "Error, out of memory.\n");
  EXPECT_EQ(result.out, "\nReading input IGES file.\n");
  EXPECT_EQ(readFile(output), kPreviousOutput) << "the output changed";
  EXPECT_TRUE(readFile(input) == before) << "the input changed";
  EXPECT_TRUE(isEmptyDirectory(scratch)) << "a scratch file was left";

  // The scan of the same file, its worker under the same limit, says what
  // surfmend says.
  const CliResult scan = runLimited(
      input, output,
      {.tmpdir = scratch, .memoryLimit = 32L * 1024 * 1024, .scan = true});
  EXPECT_EQ(scan.exitStatus, 2);
  EXPECT_EQ(scan.err, "");
  EXPECT_EQ(scan.out, input + ": error: Error, out of memory.\n");
  EXPECT_TRUE(isEmptyDirectory(scratch)) << "a scratch file was left";

  // Limits so tight that the run's first buffers do not fit: the same
  // error, never an abort. (Below them the loader cannot start the
  // program at all, which the tool cannot help: 127.)
  writeFile(input, readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.igs"));
  for (long kilobytes = 2048; kilobytes <= 8192; kilobytes += 256) {
    SCOPED_TRACE(std::to_string(kilobytes) + " KiB");
    const CliResult tight = runLimited(
        input, output, {.tmpdir = scratch, .memoryLimit = kilobytes * 1024});
    if (tight.exitStatus == 127) continue;
    if (tight.exitStatus == 1) {
      EXPECT_TRUE(tight.err.ends_with("Error, out of memory.\n")) << tight.err;
    } else {
      EXPECT_EQ(tight.exitStatus, 0) << tight.err;
    }
  }
  EXPECT_TRUE(isEmptyDirectory(scratch)) << "a scratch file was left";
}

// A limit on processes (a container near its pids.max) refuses the
// scanner's threads and its workers: each file says so, the status is 2,
// and nothing aborts. Root is above the limit, so the scan runs as nobody,
// on a folder that nobody may read, removed at the end.
TEST_F(FaultTest, AProcessLimitIsEachFilesErrorNotAnAbort) {
#if defined(SURFMEND_TESTS_EMULATED)
  GTEST_SKIP() << "under the emulator the limit bounds the emulator's own "
                  "threads: process-limit case skipped";
#endif
  std::string pattern = "/tmp/surfmend-nproc-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string shared = pattern;
  struct Removed {
    std::string path;
    ~Removed() { std::filesystem::remove_all(path); }
  } removed{shared};
  ASSERT_EQ(chmod(shared.c_str(), 0755), 0);
  for (const char* name : {"a.igs", "b.igs", "c.igs"}) {
    writeFile(shared + "/" + name, readFile(SURFMEND_EXAMPLES "/bracket.igs"));
    ASSERT_EQ(chmod((shared + "/" + name).c_str(), 0644), 0);
  }
  const bool asRoot = geteuid() == 0;
  for (const rlim_t limit : {rlim_t{1}, rlim_t{3}}) {
    SCOPED_TRACE("RLIMIT_NPROC " + std::to_string(limit));
    const std::string out = tempPath(".nproc.out");
    const std::string err = tempPath(".nproc.err");
    const pid_t child = fork();
    if (child == 0) {
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
           STDOUT_FILENO);
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
           STDERR_FILENO);
      setLimit(RLIMIT_CORE, 0);
      if (asRoot && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
      setLimit(RLIMIT_NPROC, static_cast<long>(limit));
      setenv("TMPDIR", "/tmp", 1);
      // LeakSanitizer needs a thread of its own at the end, which the limit
      // refuses it.
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      execl(SURFMEND_SCAN_BINARY, SURFMEND_SCAN_BINARY, "--jobs", "2",
            shared.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_NE(WEXITSTATUS(status), 126) << "cannot become nobody";
    EXPECT_EQ(WEXITSTATUS(status), 2) << readFile(err);
    const std::string report = readFile(out);
    for (const char* name : {"a.igs", "b.igs", "c.igs"}) {
      const std::string refused =
          shared + "/" + name + ": error: Unable to start a scan.\n";
      const std::string repaired =
          shared + "/" + name + ": repair needed: 1 trimmed surface (DE 31)\n";
      EXPECT_TRUE(report.find(refused) != std::string::npos ||
                  report.find(repaired) != std::string::npos)
          << report;
    }
    EXPECT_NE(report.find("Unable to start a scan."), std::string::npos)
        << report;
  }
}

// A close that fails is the first sign of lost data: the new file never
// takes the output's name. An in-place output that cannot be emptied is
// not written over. (Neither failure can be had from a file system on
// cue: a preloaded library makes the call fail once.)
TEST_F(FaultTest, AFailedCloseOrTruncationWritesNothing) {
#if !defined(SURFMEND_FAILING_CALLS)
  GTEST_SKIP() << "the failing calls are preloaded into a dynamic Linux "
                  "program only: skipped";
#else
  writeFile(input, readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.igs"));
  const std::string folder = freshDirectory(".failing");
  const std::string target = folder + "/out.igs";
  const auto runFailing = [&](const std::string& call) {
    return testing_support::runSurfmend(
        {input, target},
        // By name, found in its folder: LD_PRELOAD splits a path at
        // blanks, LD_LIBRARY_PATH does not.
        {.environment = {{"LD_PRELOAD", SURFMEND_FAILING_CALLS},
                         {"LD_LIBRARY_PATH", SURFMEND_FAILING_CALLS_DIR},
                         {"SURFMEND_FAIL", call},
                         {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                         {"TMPDIR", scratch}}});
  };
  const std::string cannotWrite = "Unable to write file " + target + ".\n";
  for (const bool previous : {false, true}) {
    SCOPED_TRACE(previous ? "over a previous output" : "a new output");
    std::filesystem::remove(target);
    if (previous) writeFile(target, kPreviousOutput);
    const CliResult closing = runFailing("close:" + folder + "/");
    EXPECT_EQ(closing.exitStatus, 1);
    EXPECT_TRUE(closing.err.ends_with(cannotWrite)) << closing.err;
    EXPECT_EQ(testing_support::fileExists(target), previous);
    if (previous) {
      EXPECT_EQ(readFile(target), kPreviousOutput);
    }
    EXPECT_EQ(namesIn(folder).size(), previous ? 1U : 0U);
  }
  // Written in place, as its second link asks: a truncation that fails
  // leaves it as it was, and the run says so.
  writeFile(target, kPreviousOutput);
  const std::string link = folder + "/second-link.igs";
  std::filesystem::create_hard_link(target, link);
  const CliResult truncating = runFailing("ftruncate:" + target);
  EXPECT_EQ(truncating.exitStatus, 1);
  EXPECT_TRUE(truncating.err.ends_with(cannotWrite)) << truncating.err;
  EXPECT_EQ(readFile(target), kPreviousOutput);
  EXPECT_EQ(readFile(link), kPreviousOutput);
#endif
}

TEST_F(FaultTest, SignalDuringTheWriteLeavesTheOutputAsItWas) {
#if defined(SURFMEND_TESTS_EMULATED)
  GTEST_SKIP() << "qemu-user here delivers no signal to a run held in a "
                  "write that a forked test started: checked natively, and "
                  "kill and Ctrl-C under the emulator by TerminationTest";
#endif
  const std::string text = inputWithLateWarnings();
  writeFile(input, text);
  const std::string folder = freshDirectory(".outputs");
  const std::string target = folder + "/out.igs";
  // SIGKILL has no handler at all: only the way the output is written can
  // keep a part of it from its name. Watchdogs send SIGABRT, and timeout -s
  // any signal.
  std::vector<int> signals = {SIGINT,       SIGTERM,  SIGHUP,  SIGQUIT,
                              SIGALRM,      SIGABRT,  SIGTRAP, SIGSYS,
                              SIGRTMIN + 3, SIGRTMAX, SIGKILL};
#if !defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps these for itself.
  signals.insert(signals.end(), {SIGBUS, SIGSEGV, SIGFPE, SIGILL});
#endif
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  for (const int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    writeFile(target, kPreviousOutput);
    const StuckRun run = startWithStderrStuck(input, target, scratch);
    // The directory alone fills the output buffer many times, and the run
    // cannot finish while its warnings go unread.
    ASSERT_TRUE(waitUntilWriting(run)) << "the run never reached the write";
    EXPECT_GT(bytesWrittenBeside(run.pid, folder), 0U)
        << "no bytes went to a new file beside the output";
    const int status = killAndWait(run, signal);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
        << "status " << status;
    EXPECT_EQ(readFile(target), kPreviousOutput) << "the output changed";
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"out.igs"});
    EXPECT_TRUE(readFile(input) == text) << "the input changed";
    EXPECT_TRUE(isEmptyDirectory(scratch)) << "a scratch file was left";
  }
}

// The input cut short, grown or written again while the run is held in
// the middle of its write, on each way its lines are read: through a map,
// by positioned reads, spooled. The run ends with the error, by no signal,
// and leaves the output as it was and nothing beside it.
TEST_F(FaultTest, AnInputChangedInTheMiddleOfTheWriteIsAnError) {
  const std::string text = inputWithLateWarnings();
  const std::string folder = freshDirectory(".changed-outputs");
  const std::string target = folder + "/out.igs";
  const std::pair<const char*, std::string> changes[] = {
      {"cut short", text.substr(0, text.size() / 2)},
      {"grown", text + text.substr(0, 82)},
      {"written again", text},
  };
  const std::pair<const char*, const char*> routes[] = {
      {"mapped", nullptr},
      {"positioned reads", "SURFMEND_NO_MAP"},
      {"spooled", "SURFMEND_SPOOL_PARAMETERS"},
  };
  for (const auto& [change, changed] : changes) {
    for (const auto& [route, seam] : routes) {
      SCOPED_TRACE(std::string(change) + ", " + route);
      writeFile(input, text);
      writeFile(target, kPreviousOutput);
      const StuckRun run =
          startWithStderrStuck(input, target, scratch, false, false, seam);
      ASSERT_TRUE(waitUntilWriting(run)) << "the run never reached the write";
      // In place, as an editor saving over it would.
      writeFile(input, changed);
      std::string err;
      const int status = finish(run, err);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
          << "status " << status;
      EXPECT_TRUE(
          err.ends_with("\nError, the input changed while it was read.\n"))
          << err.substr(err.size() - std::min<std::size_t>(err.size(), 200));
      EXPECT_EQ(readFile(target), kPreviousOutput) << "the output changed";
      EXPECT_EQ(namesIn(folder), std::set<std::string>{"out.igs"});
      EXPECT_TRUE(isEmptyDirectory(scratch)) << "a scratch file was left";
    }
  }
}

// An output that is a link leading nowhere is a new output where it leads:
// the link stays a link, a whole run makes the file it names, and a run
// that fails, or is killed in the write, makes nothing there.
TEST_F(FaultTest, ALinkThatLeadsNowhereGetsAFileOnlyWhenTheRunEnds) {
#if defined(SURFMEND_TESTS_EMULATED)
  GTEST_SKIP() << "qemu-user here delivers no signal to a run held in a "
                  "write that a forked test started";
#endif
  const std::string text = inputWithLateWarnings();
  writeFile(input, text);
  const std::string folder = freshDirectory(".links");
  const std::string link = folder + "/out.igs";
  const std::string target = folder + "/target.igs";
  std::filesystem::create_symlink("target.igs", link);
  const std::set<std::string> linkOnly = {"out.igs"};

  const CliResult missing =
      runLimited(tempPath(".missing.igs"), link, {scratch, 0});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(namesIn(folder), linkOnly);

  const StuckRun run = startWithStderrStuck(input, link, scratch);
  ASSERT_TRUE(waitUntilWriting(run)) << "the run never reached the write";
  const int status = killAndWait(run, SIGKILL);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(namesIn(folder), linkOnly);

  const CliResult whole =
      runLimited(SURFMEND_TEST_DATA "/n1_zero_pto_set.igs", link, {scratch, 0});
  EXPECT_EQ(whole.exitStatus, 0) << whole.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(readFile(target),
            readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.expected.igs"));
  std::filesystem::remove(target);

  // Nothing to repair: the empty result, as for any output that is absent.
  const CliResult sound = runLimited(
      SURFMEND_TEST_DATA "/n1_zero_pto_set.expected.igs", link, {scratch, 0});
  EXPECT_EQ(sound.exitStatus, 0) << sound.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(readFile(target), "");

  // Where the folder it leads to is missing, the run ends at its start.
  const std::string astray = folder + "/astray.igs";
  std::filesystem::create_symlink("no-folder/target.igs", astray);
  const CliResult refused = runLimited(input, astray, {scratch, 0});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_TRUE(
      refused.err.ends_with("Unable to open file " + astray + " for output.\n"))
      << refused.err;
  EXPECT_EQ(refused.out, "");
}

// Where no unnamed file can be linked in (no /proc, as in an empty chroot),
// the new file has a hidden name while it is written: a clean run leaves
// only the output, a signal that can be caught removes it, and SIGKILL,
// which nothing can catch, at least never leaves a part under the output's
// name.
TEST_F(FaultTest, HiddenNameWhereNoUnnamedFileCanBeLinked) {
  const std::string text = inputWithLateWarnings();
  writeFile(input, text);
  const std::string folder = freshDirectory(".outputs");
  const std::string target = folder + "/out.igs";
  const StuckRun clean = startWithStderrStuck(input, target, scratch, true);
  const int cleanStatus = finish(clean);
  if (WIFEXITED(cleanStatus) &&
      WEXITSTATUS(cleanStatus) == kStatusNoHiddenProc) {
    GTEST_SKIP() << "cannot hide /proc in a mount namespace here (needs "
                    "root): hidden-name case skipped";
  }
  ASSERT_TRUE(WIFEXITED(cleanStatus) && WEXITSTATUS(cleanStatus) == 0)
      << "status " << cleanStatus;
  const std::string complete = readFile(target);
  EXPECT_TRUE(complete.ends_with("T      1\n")) << "no whole output";
  EXPECT_EQ(namesIn(folder), std::set<std::string>{"out.igs"});

  // A sound input gets an empty result (where the output was empty), a
  // broken one none: either way the hidden file goes.
  const std::string sound = tempPath(".sound.igs");
  writeFile(sound,
            readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.expected.igs"));
  const std::string broken = tempPath(".broken.igs");
  writeFile(broken, text.substr(0, text.find("D      2\n") - 72));
  for (const auto& [what, infile, status, result] :
       {std::tuple{"sound", sound, 0, std::string()},
        std::tuple{"broken", broken, 1, complete}}) {
    SCOPED_TRACE(what);
    writeFile(target, result.empty() ? "" : complete);
    const int ended =
        finish(startWithStderrStuck(infile, target, scratch, true));
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == status) << ended;
    EXPECT_TRUE(readFile(target) == result);
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"out.igs"});
  }
  writeFile(target, complete);

  std::vector<int> signals = {SIGTERM, SIGALRM, SIGKILL};
#if !defined(SURFMEND_TESTS_EMULATED)
  // qemu-user passes these on to a held run only natively.
  signals.insert(signals.end(), {SIGABRT, SIGRTMIN + 3});
#if !defined(__SANITIZE_ADDRESS__)
  signals.push_back(SIGBUS);  // AddressSanitizer keeps it for itself.
#endif
#endif
  for (const int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    const StuckRun run = startWithStderrStuck(input, target, scratch, true);
    ASSERT_TRUE(waitUntilWriting(run));
    std::set<std::string> names = namesIn(folder);
    EXPECT_EQ(names.size(), 2U) << "no hidden file beside the output";
    const int status = killAndWait(run, signal);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
    EXPECT_TRUE(readFile(target) == complete) << "the output changed";
    names = namesIn(folder);
    if (signal != SIGKILL) {
      EXPECT_EQ(names, std::set<std::string>{"out.igs"});
    }
    for (const std::string& name : names) {
      if (name != "out.igs") {
        EXPECT_TRUE(name.starts_with(".out.igs.")) << name;
        std::filesystem::remove(folder + "/" + name);
      }
    }
  }
}

// A hot folder's watcher takes the output whenever it is closed after a
// write or renamed into place: it takes only whole results, also when runs
// are killed halfway.
TEST_F(FaultTest, WatcherOfTheFolderTakesNoPartialFile) {
  const std::string text = inputWithLateWarnings();
  writeFile(input, text);
  const std::string folder = freshDirectory(".outputs");
  const std::string target = folder + "/out.igs";
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(
      inotify_add_watch(watch, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO),
      0);
  std::string complete;
  int taken = 0;
  // What the watcher takes after each run, before the next one starts.
  const auto takeAll = [&] {
    alignas(inotify_event) std::array<char, 65536> events{};
    for (;;) {
      const ssize_t got = read(watch, events.data(), events.size());
      if (got <= 0) return;
      for (ssize_t at = 0; at < got;) {
        const auto* event =
            reinterpret_cast<const inotify_event*>(events.data() + at);
        if (event->len > 0 && std::string(event->name) == "out.igs") {
          const std::string seen = readFile(target);
          EXPECT_TRUE(seen == complete)
              << "the watcher took " << seen.size() << " bytes";
          ++taken;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  };
  for (int round = 0; round < 3; ++round) {
    const StuckRun clean = startWithStderrStuck(input, target, scratch);
    EXPECT_EQ(finish(clean), 0);
    if (complete.empty()) complete = readFile(target);
    takeAll();
    for (const int signal : {SIGKILL, SIGTERM}) {
      const StuckRun killed = startWithStderrStuck(input, target, scratch);
      EXPECT_TRUE(waitUntilWriting(killed));
      killAndWait(killed, signal);
      takeAll();
    }
  }
  close(watch);
  // Each result arrives once, by its rename; a killed run touches nothing.
  EXPECT_EQ(taken, 3) << "the watcher saw each result once";
  EXPECT_EQ(namesIn(folder), std::set<std::string>{"out.igs"});
}

// What stands under the output's name when the run ends is replaced as a
// rename would replace it: a name that has gone is made again, and a folder
// put there is left alone and fails the run.
TEST_F(FaultTest, OutputNameChangedDuringTheRun) {
  writeFile(input, inputWithLateWarnings());
  const std::string folder = freshDirectory(".outputs");
  const std::string target = folder + "/out.igs";
  EXPECT_EQ(finish(startWithStderrStuck(input, target, scratch)), 0);
  const std::string complete = readFile(target);
  ASSERT_TRUE(complete.ends_with("T      1\n"));

  const StuckRun removed = startWithStderrStuck(input, target, scratch);
  ASSERT_TRUE(waitUntilWriting(removed));
  ASSERT_EQ(unlink(target.c_str()), 0);
  EXPECT_EQ(finish(removed), 0);
  EXPECT_TRUE(readFile(target) == complete) << "no whole output";
  EXPECT_EQ(namesIn(folder), std::set<std::string>{"out.igs"});

  const StuckRun replaced = startWithStderrStuck(input, target, scratch);
  ASSERT_TRUE(waitUntilWriting(replaced));
  ASSERT_EQ(unlink(target.c_str()), 0);
  ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
  const int status = finish(replaced);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
      << "status " << status;
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_TRUE(std::filesystem::is_empty(target));
  EXPECT_EQ(namesIn(folder), std::set<std::string>{"out.igs"});
  EXPECT_TRUE(isEmptyDirectory(scratch)) << "a scratch file was left";
}

// A file that the new one could not replace without losing something is
// written in place, as before: its links and attributes stay.
TEST_F(FaultTest, OutputsThatCannotBeReplacedAreWrittenInPlace) {
  const std::string expected =
      readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.expected.igs");
  writeFile(input, readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.igs"));
  const std::string folder = freshDirectory(".outputs");
  const std::string target = folder + "/out.igs";
  {
    SCOPED_TRACE("a second hard link");
    writeFile(target, "old");
    ASSERT_EQ(link(target.c_str(), (folder + "/link.igs").c_str()), 0);
    const std::uint64_t inode = inodeOf(target);
    EXPECT_EQ(runLimited(input, target, {scratch, 0}).exitStatus, 0);
    EXPECT_EQ(inodeOf(target), inode);
    EXPECT_EQ(readFile(folder + "/link.igs"), expected);
    std::filesystem::remove(folder + "/link.igs");
  }
  {
    SCOPED_TRACE("an extended attribute");
    std::filesystem::remove(target);
    writeFile(target, "old");
    if (setxattr(target.c_str(), "user.surfmend-test", "kept", 4, 0) != 0) {
      std::cout << "[   NOTE   ] no user attributes on this file system: "
                   "extended-attribute case skipped\n";
    } else {
      const std::uint64_t inode = inodeOf(target);
      EXPECT_EQ(runLimited(input, target, {scratch, 0}).exitStatus, 0);
      EXPECT_EQ(inodeOf(target), inode);
      EXPECT_EQ(readFile(target), expected);
      std::array<char, 8> value{};
      EXPECT_EQ(getxattr(target.c_str(), "user.surfmend-test", value.data(),
                         value.size()),
                4);
    }
  }
  {
    SCOPED_TRACE("a writable file in a read-only folder");
    std::filesystem::remove(target);
    writeFile(target, "old");
    chmod(folder.c_str(), 0555);
    const std::uint64_t inode = inodeOf(target);
    const CliResult result =
        runLimited(input, target, {.tmpdir = scratch, .permissionsBind = true});
    chmod(folder.c_str(), 0700);
    if (result.exitStatus == 126) {
      std::cout << "[   NOTE   ] cannot give up the capabilities that override "
                   "file permissions: read-only-folder case skipped\n";
    } else {
      EXPECT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_EQ(inodeOf(target), inode);
      EXPECT_EQ(readFile(target), expected);
      EXPECT_EQ(namesIn(folder), std::set<std::string>{"out.igs"});
    }
  }
  {
    SCOPED_TRACE("a FIFO");
    const std::string fifo = folder + "/fifo.igs";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = readFile(fifo); });
    EXPECT_EQ(runLimited(input, fifo, {scratch, 0}).exitStatus, 0);
    reader.join();
    EXPECT_EQ(received, expected);
    struct stat status {};
    EXPECT_EQ(lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    std::filesystem::remove(fifo);
  }
  {
    SCOPED_TRACE("/dev/null");
    const CliResult result = runLimited(input, "/dev/null", {scratch, 0});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.out.ends_with("\nWriting output IGES file.\n"));
  }
}

// A file replaced whole keeps what the caller set: its permission bits, its
// owner and group, and a symbolic link to it stays a link.
TEST_F(FaultTest, ReplacedOutputKeepsModeOwnerAndLink) {
  const std::string expected =
      readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.expected.igs");
  writeFile(input, readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.igs"));
  const std::string folder = freshDirectory(".outputs");
  const std::string target = folder + "/out.igs";
  // The set-group-ID and sticky bits too: every bit of 07777.
  for (const mode_t mode : {0600U, 0640U, 0604U, 0666U, 02640U, 01644U}) {
    SCOPED_TRACE(mode);
    writeFile(target, "old");
    chmod(target.c_str(), mode);
    EXPECT_EQ(runLimited(input, target, {scratch, 0}).exitStatus, 0);
    struct stat status {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode);
    EXPECT_EQ(readFile(target), expected);
  }
  if (geteuid() == 0) {
    SCOPED_TRACE("another owner and group");
    chown(target.c_str(), 65534, 65533);
    EXPECT_EQ(runLimited(input, target, {scratch, 0}).exitStatus, 0);
    struct stat status {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534U);
    EXPECT_EQ(status.st_gid, 65533U);
    EXPECT_EQ(readFile(target), expected);
  } else {
    std::cout << "[   NOTE   ] not root: the case of another owner skipped\n";
  }

  const std::string elsewhere = freshDirectory(".real");
  const std::string linkName = folder + "/link.igs";
  writeFile(elsewhere + "/real.igs", "old");
  std::filesystem::create_symlink(elsewhere + "/real.igs", linkName);
  EXPECT_EQ(runLimited(input, linkName, {scratch, 0}).exitStatus, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(linkName));
  EXPECT_EQ(readFile(elsewhere + "/real.igs"), expected);
  EXPECT_EQ(namesIn(elsewhere), std::set<std::string>{"real.igs"});
}

// Progress lines or messages appended to the input would change the file
// being read: the run refuses before it writes a byte there.
TEST_F(FaultTest, StandardStreamThatIsTheInputIsRefused) {
  const std::string folder = freshDirectory(".outputs");
  for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
    SCOPED_TRACE(stream);
    const std::string target = folder + "/out.igs";
    const std::string err = tempPath(".stderr");
    const pid_t child = fork();
    if (child == 0) {
      const int appended = open(input.c_str(), O_WRONLY | O_APPEND);
      const int other = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(appended, stream);
      dup2(other, stream == STDOUT_FILENO ? STDERR_FILENO : STDOUT_FILENO);
      execBinary(input, target, scratch);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(testing_support::exitStatusOfSystem(status), 1);
    EXPECT_TRUE(readFile(input) == contents) << "the input changed";
    EXPECT_EQ(readFile(err),
              stream == STDOUT_FILENO
                  ? banner() + "Input & output must be different files.\n"
                  : "");
    EXPECT_FALSE(testing_support::fileExists(target));
  }
  // One name, a usage error: "surfmend in.igs 2>> in.igs" gets no banner or
  // usage text into the input either.
  const std::string err = tempPath(".stdout");
  const pid_t child = fork();
  if (child == 0) {
    const int appended = open(input.c_str(), O_WRONLY | O_APPEND);
    dup2(appended, STDERR_FILENO);
    execl(kBinary.c_str(), kBinary.c_str(), input.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(testing_support::exitStatusOfSystem(status), 1);
  EXPECT_TRUE(readFile(input) == contents) << "the input changed";
}

TEST_F(FaultTest, UnreadableInput) {
  writeFile(input, contents);
  chmod(input.c_str(), 0);
  const CliResult result =
      runLimited(input, output, {.tmpdir = scratch, .permissionsBind = true});
  chmod(input.c_str(), 0600);
  if (result.exitStatus == 126) {
    GTEST_SKIP() << "cannot give up the capabilities that override file "
                    "permissions here: unreadable-input case skipped";
  }
  expectFailure(result, "Unable to open file " + input + " for input.\n");
}

TEST_F(FaultTest, UnwritableOutputDirectory) {
  const CliResult result =
      runLimited(input, tempPath(".missing") + "/out.igs", {scratch, 0});
  expectFailure(result, "Unable to open file " + tempPath(".missing") +
                            "/out.igs for output.\n");
}

TEST_F(FaultTest, StandardOutputWithoutReaderLosesOnlyItsLines) {
  // Enough repairs that the progress lines are flushed before the output is
  // written.
  std::vector<TestEntity> entities;
  entities.reserve(500);
  for (int i = 0; i < 500; ++i) {
    entities.push_back({.type = 144, .parameters = "144,1,0,0,3;"});
  }
  writeFile(input, igesText({"many"}, kGlobal, entities));
  const CliResult result =
      runLimited(input, output, {.tmpdir = scratch, .stdoutReaderGone = true});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, banner());
  EXPECT_EQ(readFile(output).size(), 81U * (1 + 3 + 1000 + 500 + 1));
}

TEST_F(FaultTest, SoundRunLeavesNoScratchFile) {
  const CliResult result = runLimited(input, output, {scratch, 0});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(readFile(input), contents);
  EXPECT_TRUE(isEmptyDirectory(scratch));
  EXPECT_NE(readFile(output), "");
}

// One file seen through a second mount (a FUSE mirror, as NFS or SMB of a
// local export show it) has another device but the same inode number, size
// and time: it is the input, refused with both names as they were.
TEST_F(FaultTest, SameFileThroughASecondMountIsRefused) {
  const std::string source = freshDirectory(".source");
  const std::string mirror = freshDirectory(".mirror");
  writeFile(source + "/in.igs", contents);
  if (runTool({"bindfs", "--no-allow-other", source, mirror}) != 0) {
    GTEST_SKIP() << "bindfs cannot mount here (not installed, or no FUSE): "
                    "second-mount case skipped";
  }
  const CliResult result =
      runLimited(source + "/in.igs", mirror + "/in.igs", {scratch, 0});
  EXPECT_EQ(runTool({"fusermount", "-u", mirror}), 0) << "cannot unmount";
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, banner() + "Input & output must be different files.\n");
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(readFile(source + "/in.igs") == contents) << "the input changed";
  EXPECT_EQ(namesIn(source), std::set<std::string>{"in.igs"});
}

// A team folder's default ACL: a new file gets it as the old one has it,
// so the output is replaced, not written in place, and keeps its ACL.
TEST_F(FaultTest, DefaultAclFolderGetsAReplacementWithTheAcl) {
  const std::string folder = freshDirectory(".team");
  const std::string target = folder + "/out.igs";
  if (runTool({"setfacl", "-d", "-m", "u:nobody:rwx", folder}) != 0) {
    GTEST_SKIP() << "setfacl cannot set a default ACL here (acl not "
                    "installed, or no ACLs on this file system): skipped";
  }
  writeFile(target, kPreviousOutput);
  std::array<char, 256> before{};
  const ssize_t beforeSize = getxattr(target.c_str(), "system.posix_acl_access",
                                      before.data(), before.size());
  ASSERT_GT(beforeSize, 0) << "the folder's default ACL was not inherited";
  const std::uint64_t inode = inodeOf(target);
  writeFile(input, readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.igs"));
  EXPECT_EQ(runLimited(input, target, {scratch, 0}).exitStatus, 0);
  EXPECT_EQ(readFile(target),
            readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.expected.igs"));
  EXPECT_NE(inodeOf(target), inode) << "written in place, not replaced";
  std::array<char, 256> after{};
  const ssize_t afterSize = getxattr(target.c_str(), "system.posix_acl_access",
                                     after.data(), after.size());
  EXPECT_EQ(std::string(after.data(), static_cast<std::size_t>(afterSize)),
            std::string(before.data(), static_cast<std::size_t>(beforeSize)));
  EXPECT_EQ(namesIn(folder), std::set<std::string>{"out.igs"});
}

// Holds a file attribute (chattr) for the life of the guard.
class FileAttribute {
 public:
  FileAttribute(std::string path, std::string flag)
      : where(std::move(path)), attribute(std::move(flag)) {
    set = runTool({"chattr", "+" + attribute, where}) == 0;
  }
  FileAttribute(const FileAttribute&) = delete;
  FileAttribute& operator=(const FileAttribute&) = delete;
  ~FileAttribute() {
    if (set && runTool({"chattr", "-" + attribute, where}) != 0) {
      ADD_FAILURE() << "cannot clear chattr +" << attribute << " on " << where;
    }
  }
  bool isSet() const { return set; }

 private:
  std::string where;
  std::string attribute;
  bool set = false;
};

// A folder that takes new files but no rename or removal: found before
// anything is written, and the output written in place.
TEST_F(FaultTest, AppendOnlyFolderIsWrittenInPlace) {
  const std::string folder = freshDirectory(".append-only");
  const std::string target = folder + "/out.igs";
  writeFile(target, kPreviousOutput);
  writeFile(input, readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.igs"));
  const std::uint64_t inode = inodeOf(target);
  CliResult result;
  {
    const FileAttribute appendOnly(folder, "a");
    if (!appendOnly.isSet()) {
      GTEST_SKIP() << "chattr +a does not hold here (not root, or a file "
                      "system without it): append-only case skipped";
    }
    result = runLimited(input, target, {scratch, 0});
  }
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readFile(target),
            readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.expected.igs"));
  EXPECT_EQ(inodeOf(target), inode);
  EXPECT_EQ(namesIn(folder), std::set<std::string>{"out.igs"});
}

// A reader (cp, a backup, a viewer) that opened the previous output before
// the run reads all of it, as it was.
TEST_F(FaultTest, ReaderOfThePreviousOutputReadsItWhole) {
  const std::string previous(std::size_t{3} << 20, 'p');
  writeFile(output, previous);
  const UniqueDescriptor reader(open(output.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(reader.fd, 0);
  writeFile(input, readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.igs"));
  EXPECT_EQ(runLimited(input, output, {scratch, 0}).exitStatus, 0);
  std::string read;
  std::array<char, 65536> block{};
  for (ssize_t got;
       (got = ::read(reader.fd, block.data(), block.size())) > 0;) {
    read.append(block.data(), static_cast<std::size_t>(got));
  }
  EXPECT_TRUE(read == previous) << "the reader got " << read.size() << " bytes";
}

// Written in place (here: a second hard link), the output stays as it was
// until the repair pass has decided, and is emptied when the run fails
// after that: a failed write, a signal.
TEST_F(FaultTest, InPlaceOutputIsEmptiedOnlyOnceTheRunDecides) {
  const std::string folder = freshDirectory(".outputs");
  const std::string target = folder + "/out.igs";
  const std::string other = folder + "/link.igs";
  writeFile(target, kPreviousOutput);
  ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
  const std::string text = inputWithLateWarnings();
  writeFile(input, text.substr(0, text.find("D      2\n") - 72));
  const CliResult broken = runLimited(input, target, {scratch, 0});
  EXPECT_EQ(broken.exitStatus, 1);
  EXPECT_EQ(broken.err, banner() + "Error, incomplete DE section\n");
  EXPECT_EQ(readFile(other), kPreviousOutput) << "emptied before the decision";

#if defined(SURFMEND_TESTS_EMULATED)
  std::cout << "[   NOTE   ] qemu-user delivers no signal to a run held in a "
               "write that a forked test started: the signal case is "
               "checked natively\n";
  return;
#endif
  writeFile(input, text);
  const StuckRun run = startWithStderrStuck(input, target, scratch);
  ASSERT_TRUE(waitUntilWriting(run));
  const int status = killAndWait(run, SIGTERM);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(readFile(other), "") << "a partial output was left in place";
  EXPECT_EQ(namesIn(folder), (std::set<std::string>{"link.igs", "out.igs"}));
}

// A failed write in place leaves the output empty, never cut short.
TEST_F(FaultTest, InPlaceOutputOnAFullDiskIsEmptied) {
  const std::string folder = freshDirectory(".full");
  const SmallTmpfs tmpfs(folder);
  if (!tmpfs.isMounted()) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): "
                    "full-disk case skipped";
  }
  const std::string target = folder + "/out.igs";
  writeFile(target, kPreviousOutput);
  ASSERT_EQ(link(target.c_str(), (folder + "/link.igs").c_str()), 0);
  const CliResult result = runLimited(input, target, {scratch, 0});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, banner() + "Unable to write file " + target + ".\n");
  EXPECT_EQ(readFile(target), "") << "a partial output was left";
  std::filesystem::remove(target);
  std::filesystem::remove(folder + "/link.igs");
}

// A folder the user may not read is its own error in a scan, with the
// folder's message; root reads every folder, so the test gives up the
// capabilities that let it.
TEST_F(FaultTest, UnreadableFolderIsReportedInAScan) {
  const std::string folder = freshDirectory(".locked");
  writeFile(folder + "/part.igs", contents);
  chmod(folder.c_str(), 0);
  const CliResult result =
      runLimited(folder, output,
                 {.tmpdir = scratch, .permissionsBind = true, .scan = true});
  chmod(folder.c_str(), 0700);
  if (result.exitStatus == 126) {
    GTEST_SKIP() << "cannot give up the capabilities that override file "
                    "permissions here: unreadable-folder case skipped";
  }
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.out,
            folder + ": error: Unable to read folder " + folder + ".\n");
  EXPECT_EQ(result.err, "");
}

// Under nohup a hangup is ignored, and stays ignored: the run goes on.
TEST_F(FaultTest, IgnoredHangupStaysIgnored) {
  writeFile(input, inputWithLateWarnings());
  const std::string folder = freshDirectory(".outputs");
  const std::string target = folder + "/out.igs";
  const StuckRun run =
      startWithStderrStuck(input, target, scratch, false, true);
  ASSERT_TRUE(waitUntilWriting(run));
  kill(run.pid, SIGHUP);
  const int status = finish(run);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(readFile(target).ends_with("T      1\n")) << "no whole output";
}

// A scan started with its standard input on a pipe whose write end the test
// keeps, and its report on a pipe the test never reads: once that pipe is
// full, the scanner waits in its write with workers running, each holding a
// copy of that standard input.
struct HeldScan {
  pid_t pid = -1;
  int inputWriteEnd = -1;
  int reportReadEnd = -1;
};

HeldScan startHeldScan(const std::string& folder, const std::string& tmpdir,
                       const std::string& repairInto = "") {
  int input[2] = {-1, -1};
  int report[2] = {-1, -1};
  if (pipe(input) != 0 || pipe(report) != 0) ADD_FAILURE() << "pipe";
  const pid_t child = fork();
  if (child == 0) {
    dup2(input[0], STDIN_FILENO);
    dup2(report[1], STDOUT_FILENO);
    for (const int end : {input[0], input[1], report[0], report[1]}) {
      close(end);
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      std::signal(signal, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setenv("TMPDIR", tmpdir.c_str(), 1);
    if (!repairInto.empty()) {
      execl(SURFMEND_SCAN_BINARY, SURFMEND_SCAN_BINARY, "--jobs", "3",
            "--repair-into", repairInto.c_str(), folder.c_str(),
            static_cast<char*>(nullptr));
    } else {
      execl(SURFMEND_SCAN_BINARY, SURFMEND_SCAN_BINARY, "--jobs", "3",
            folder.c_str(), static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  close(input[0]);
  close(report[1]);
  return {child, input[1], report[0]};
}

// The processes whose parent is `parent`, as /proc lists them.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc", error)) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos || name + 4 >= stat.size()) continue;
    // ") S PPID ..."
    if (std::stol(stat.substr(name + 4)) == parent) {
      children.push_back(std::stoi(id));
    }
  }
  return children;
}

// The children of `parent` that wait in a write to a full pipe, as the
// scanner's workers do once it has stopped reading them; waits up to 30 s
// for the first.
std::vector<pid_t> workersHeldInTheirWrite(pid_t parent) {
  for (int wait = 0; wait < 3000; ++wait) {
    std::vector<pid_t> held;
    for (const pid_t child : childrenOf(parent)) {
      std::ifstream file("/proc/" + std::to_string(child) + "/wchan");
      std::string where;
      std::getline(file, where);
      // Its name varies with the kernel: pipe_write, anon_pipe_write.
      if (where.ends_with("pipe_write")) held.push_back(child);
    }
    if (!held.empty()) return held;
    usleep(10000);
  }
  return {};
}

// Whether every process holding the scan's standard input has ended within
// 30 s: the pipe then has no reader left.
bool inputUnreadWithin30s(const HeldScan& scan) {
  pollfd watched{scan.inputWriteEnd, 0, 0};
  return poll(&watched, 1, 30000) == 1 && (watched.revents & POLLERR) != 0;
}

// However the scanner ends, no worker outlives it: a signal it can catch
// ends them from its handler, and SIGKILL through the kernel, which tells
// each worker of its parent's death.
TEST_F(FaultTest, ScanWorkersEndWithTheScanner) {
  const std::string folder = freshDirectory(".workers");
  for (int i = 0; i < 8; ++i) {
    writeFile(folder + "/part" + std::to_string(i) + ".igs",
              inputWithLateWarnings());
  }
#if defined(SURFMEND_TESTS_EMULATED)
  // qemu-user starts a process by a fork of its own: the kernel's
  // parent-death signal does not follow the program's thread there.
  std::cout << "[ NOTE     ] SIGKILL case skipped under emulation\n";
  const std::vector<int> signals{SIGTERM, SIGHUP, SIGINT};
#else
  const std::vector<int> signals{SIGTERM, SIGHUP, SIGINT, SIGKILL};
#endif
  for (const int signal : signals) {
    const HeldScan scan = startHeldScan(folder, scratch);
    const StuckRun stuck{scan.pid, scan.reportReadEnd};
    ASSERT_TRUE(waitUntilWriting(stuck)) << strsignal(signal);
    // Stopped, a worker runs on to no end of its own: only being ended
    // ends it. Only workers held in their write are stopped: they have
    // asked for their parent's death signal, which one stopped while it
    // starts never would.
    const std::vector<pid_t> workers = workersHeldInTheirWrite(scan.pid);
    EXPECT_FALSE(workers.empty());
    for (const pid_t worker : workers) kill(worker, SIGSTOP);
    const int status = killAndWait(stuck, signal);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
        << strsignal(signal) << ": " << status;
    // A scanner that can still act asks its workers to stop and kills
    // those that do not; after SIGKILL only the kernel's parent-death
    // signal reaches them, SIGTERM, which each handles to remove what it
    // made, and which waits, as any signal but SIGKILL, until a stopped
    // process goes on (as the kernel makes an orphaned process group's).
    if (signal == SIGKILL) {
      for (const pid_t worker : workers) kill(worker, SIGCONT);
    }
    const bool workersEnded = inputUnreadWithin30s(scan);
    EXPECT_TRUE(workersEnded)
        << "a worker outlived the scanner ended by " << strsignal(signal);
    if (!workersEnded) {
      for (const pid_t worker : workers) kill(worker, SIGKILL);
    }
    close(scan.inputWriteEnd);
    EXPECT_TRUE(isEmptyDirectory(scratch)) << strsignal(signal);
  }
}

// A tree deeper than the system's path limit, made and removed one level at
// a time relative to the one above, as no single call can name its
// bottom.
class DeepTree {
 public:
  DeepTree(const std::string& top, int levels) {
    int folder = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    path = top;
    for (int level = 0; level < levels && folder >= 0; ++level) {
      folders.push_back(folder);
      const std::string name = "level-" + std::to_string(1000 + level);
      if (mkdirat(folder, name.c_str(), 0700) != 0) break;
      path += "/" + name;
      names.push_back(name);
      folder = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (folder >= 0) folders.push_back(folder);
  }
  DeepTree(const DeepTree&) = delete;
  DeepTree& operator=(const DeepTree&) = delete;
  ~DeepTree() {
    for (std::size_t level = folders.size(); level-- > 0;) {
      for (const std::string& file : files[level]) {
        unlinkat(folders[level], file.c_str(), 0);
      }
      if (level < names.size()) {
        unlinkat(folders[level], names[level].c_str(), AT_REMOVEDIR);
      }
      close(folders[level]);
    }
  }

  // Writes a file at `level` (0 is the top); its whole path.
  std::string add(std::size_t level, const std::string& name,
                  const std::string& contents) {
    const int fd = openat(folders.at(level), name.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_EQ(write(fd, contents.data(), contents.size()),
              static_cast<ssize_t>(contents.size()));
    close(fd);
    files[level].push_back(name);
    std::string at = top();
    for (std::size_t i = 0; i < level; ++i) at += "/" + names[i];
    return at + "/" + name;
  }
  std::size_t depth() const { return names.size(); }
  const std::string& bottom() const { return path; }

 private:
  std::string top() const {
    return path.substr(
        0, path.size() - [this] {
          std::size_t length = 0;
          for (const std::string& name : names) length += name.size() + 1;
          return length;
        }());
  }

  std::vector<int> folders;  // One for each level, the top first.
  std::vector<std::string> names;
  std::map<std::size_t, std::vector<std::string>> files;
  std::string path;
};

// Past PATH_MAX the walk goes on, and each file is scanned like any other.
TEST_F(FaultTest, ScanReachesFilesPastThePathLimit) {
  const std::string top = freshDirectory(".deep");
  DeepTree tree(top, 450);
  ASSERT_EQ(tree.depth(), 450U);
  ASSERT_GT(tree.bottom().size(), static_cast<std::size_t>(PATH_MAX));
  const std::string model = readFile(SURFMEND_EXAMPLES "/bracket.igs");
  std::string expected;
  // In byte order "level-1000/" comes before "m.igs": the deepest first.
  for (std::size_t level = 0; level <= 450; level += 50) {
    const std::string file = tree.add(level, "m.igs", model);
    expected.insert(0, file + ": repair needed: 1 trimmed surface (DE 31)\n");
  }
  const CliResult scan = testing_support::runScan({"--jobs", "3", top});
  EXPECT_EQ(scan.exitStatus, 1);
  EXPECT_TRUE(scan.out == expected)
      << std::count(scan.out.begin(), scan.out.end(), '\n') << " lines of "
      << 10 << "; " << scan.out.substr(0, 300);
  EXPECT_EQ(scan.err, "");
}

// Starts a scan of `folder` into the mirror `into`, stops it with `signal`
// while a worker writes, and waits until it and its workers are gone.
void stopWhileWriting(const std::string& folder, const std::string& tmpdir,
                      const std::string& into, int signal) {
  const HeldScan scan = startHeldScan(folder, tmpdir, into);
  const StuckRun stuck{scan.pid, scan.reportReadEnd};
  ASSERT_TRUE(waitUntilWriting(stuck)) << strsignal(signal);
  killAndWait(stuck, signal);
  EXPECT_TRUE(inputUnreadWithin30s(scan)) << strsignal(signal);
  close(scan.inputWriteEnd);
}

// DIR is a mirror, written as rsync writes one: a file there with other
// hard links (a snapshot made with cp -al) is replaced by a new file, so
// the snapshot keeps its bytes, after a whole run and after a stopped one.
TEST_F(FaultTest, AMirrorBreaksHardLinksToItsFiles) {
  const std::string models = freshDirectory(".models");
  const std::string into = freshDirectory(".mirror");
  const std::string snapshot = freshDirectory(".snapshot");
  writeFile(models + "/part.igs", readFile(SURFMEND_EXAMPLES "/bracket.igs"));
  writeFile(models + "/sound.igs",
            readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.expected.igs"));
  ASSERT_EQ(
      testing_support::runScan({"--repair-into", into, models}).exitStatus, 1);
  std::map<std::string, std::string> kept;
  for (const std::string& name : namesIn(into)) {
    std::filesystem::create_hard_link(into + "/" + name, snapshot + "/" + name);
    kept[name] = readFile(snapshot + "/" + name);
  }
  ASSERT_EQ(kept.size(), 2U);
  // The sources change; the mirror follows, the snapshot does not.
  writeFile(models + "/part.igs",
            readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.igs"));
  writeFile(models + "/sound.igs",
            readFile(SURFMEND_EXAMPLES "/models/parts/bracket.igs"));
  const CliResult run =
      testing_support::runScan({"--repair-into", into, models});
  EXPECT_EQ(run.exitStatus, 1) << run.out;
  EXPECT_EQ(readFile(into + "/part.igs"),
            readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.expected.igs"));
  EXPECT_EQ(readFile(into + "/sound.igs"),
            readFile(SURFMEND_EXAMPLES "/models/parts/bracket.igs"));
  for (const auto& [name, bytes] : kept) {
    EXPECT_TRUE(readFile(snapshot + "/" + name) == bytes) << name;
    EXPECT_NE(inodeOf(snapshot + "/" + name), inodeOf(into + "/" + name));
  }
  EXPECT_EQ(namesIn(into), (std::set<std::string>{"part.igs", "sound.igs"}));

  // Stopped while it writes over a linked file: the snapshot is whole.
  const std::string defective = inputWithLateWarnings();
  writeFile(models + "/part.igs", defective);
  std::filesystem::remove(snapshot + "/part.igs");
  std::filesystem::create_hard_link(into + "/part.igs", snapshot + "/part.igs");
  const std::string before = readFile(snapshot + "/part.igs");
  ASSERT_NO_FATAL_FAILURE(stopWhileWriting(models, scratch, into, SIGTERM));
  EXPECT_TRUE(readFile(snapshot + "/part.igs") == before);
  EXPECT_EQ(namesIn(into), (std::set<std::string>{"part.igs", "sound.igs"}));
}

// No symbolic link inside DIR is followed: one where the mirror puts a
// folder or a file is that file's error, and nothing outside DIR changes.
TEST_F(FaultTest, AMirrorFollowsNoLinkInsideIt) {
  const std::string models = freshDirectory(".models");
  const std::string into = freshDirectory(".mirror");
  const std::string outside = freshDirectory(".outside");
  std::filesystem::create_directories(models + "/sub");
  writeFile(models + "/sub/part.igs",
            readFile(SURFMEND_EXAMPLES "/bracket.igs"));
  writeFile(models + "/top.igs", readFile(SURFMEND_EXAMPLES "/bracket.igs"));
  writeFile(outside + "/top.igs", "outside\n");
  std::filesystem::create_directory_symlink(outside, into + "/sub");
  std::filesystem::create_symlink(outside + "/top.igs", into + "/top.igs");
  const CliResult run =
      testing_support::runScan({"--repair-into", into, models});
  EXPECT_EQ(run.exitStatus, 2);
  for (const char* file : {"/sub/part.igs", "/top.igs"}) {
    EXPECT_NE(run.out.find(models + file + ": error: Unable to open file " +
                           into + file + " for output., not written"),
              std::string::npos)
        << run.out;
  }
  EXPECT_EQ(namesIn(outside), std::set<std::string>{"top.igs"});
  EXPECT_EQ(readFile(outside + "/top.igs"), "outside\n");
  EXPECT_TRUE(std::filesystem::is_symlink(into + "/sub"));
  EXPECT_TRUE(std::filesystem::is_symlink(into + "/top.igs"));
}

// A tree far deeper than the path limit is mirrored whole: every folder is
// made and written below the one above it.
TEST_F(FaultTest, ADeepTreeIsMirroredWhole) {
  const std::string top = freshDirectory(".deep-models");
  const std::string into = freshDirectory(".deep-mirror");
  constexpr std::size_t kLevels = 3000;
  DeepTree tree(top, kLevels);
  ASSERT_EQ(tree.depth(), kLevels);
  const std::string model = readFile(SURFMEND_EXAMPLES "/bracket.igs");
  for (const std::size_t level : {std::size_t{0}, std::size_t{1500}, kLevels}) {
    tree.add(level, "m.igs", model);
  }
  const CliResult run =
      testing_support::runScan({"--jobs", "3", "--repair-into", into, top});
  EXPECT_EQ(run.exitStatus, 1) << run.out.substr(0, 300);
  EXPECT_TRUE(run.out.ends_with("3 repaired, 0 copied, 0 errors\n"))
      << run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0);
  // Down the mirror, one level at a time.
  const std::string repaired =
      readFile(SURFMEND_TEST_DATA "/bracket.expected.igs");
  int folder = open(into.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<int> opened;
  std::size_t found = 0;
  for (std::size_t level = 0; level <= kLevels && folder >= 0; ++level) {
    opened.push_back(folder);
    const int file = openat(folder, "m.igs", O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
      std::string bytes(repaired.size() + 1, '\0');
      bytes.resize(static_cast<std::size_t>(
          std::max<ssize_t>(0, read(file, bytes.data(), bytes.size()))));
      close(file);
      EXPECT_TRUE(bytes == repaired) << "level " << level;
      ++found;
    }
    folder = openat(folder, ("level-" + std::to_string(1000 + level)).c_str(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  EXPECT_EQ(found, 3U);
  // The mirror goes as it was made, bottom first.
  for (std::size_t level = opened.size(); level-- > 0;) {
    unlinkat(opened[level], "m.igs", 0);
    if (level + 1 < opened.size()) {
      unlinkat(opened[level], ("level-" + std::to_string(1000 + level)).c_str(),
               AT_REMOVEDIR);
    }
    close(opened[level]);
  }
}

// A repair of a tree stopped halfway leaves only complete files in DIR,
// and a second run finishes the job.
TEST_F(FaultTest, InterruptedRepairIntoLeavesOnlyWholeFiles) {
  const std::string folder = freshDirectory(".tree");
  const std::string defective = inputWithLateWarnings();
  const std::string expected = tempPath(".expected.igs");
  writeFile(folder + "/model.igs", defective);
  ASSERT_EQ(runTool({kBinary, folder + "/model.igs", expected}), 0);
  const std::string repaired = readFile(expected);
  for (int i = 0; i < 8; ++i) {
    writeFile(folder + "/part" + std::to_string(i) + ".igs", defective);
  }
  for (const int signal : {SIGTERM, SIGKILL}) {
    const std::string into = freshDirectory(
        std::string(".into-") + (signal == SIGTERM ? "term" : "kill"));
    ASSERT_NO_FATAL_FAILURE(stopWhileWriting(folder, scratch, into, signal));
    std::size_t complete = 0;
    for (const std::string& name : namesIn(into)) {
      EXPECT_EQ(readFile(into + "/" + name), repaired)
          << name << " is not whole after " << strsignal(signal);
      ++complete;
    }
    EXPECT_LT(complete, 9U) << "the run was not stopped halfway";
    const CliResult again =
        testing_support::runScan({"--repair-into", into, folder});
    EXPECT_EQ(again.exitStatus, 1);
    EXPECT_EQ(namesIn(into).size(), 9U);
    for (const std::string& name : namesIn(into)) {
      EXPECT_EQ(readFile(into + "/" + name), repaired) << name;
    }
    // Stopped again and again while it replaces the files of a whole
    // mirror: each worker removes what it was writing, so no hidden name
    // is ever left, and the mirror stays whole. Thirty stops of each kind
    // in all, a few under an emulator, where each start is slow.
#if defined(SURFMEND_TESTS_EMULATED)
    constexpr int kRounds = 2;
#else
    constexpr int kRounds = 15;
#endif
    for (int round = 0; round < kRounds; ++round) {
      for (const int stop : {SIGTERM, SIGINT, SIGKILL}) {
        SCOPED_TRACE(std::string(strsignal(stop)) + ", round " +
                     std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(stopWhileWriting(folder, scratch, into, stop));
        const std::set<std::string> names = namesIn(into);
        EXPECT_EQ(names.size(), 9U);
        for (const std::string& name : names) {
          EXPECT_NE(name.front(), '.') << name << " was left";
          EXPECT_EQ(readFile(into + "/" + name), repaired) << name;
        }
      }
    }
  }
}

}  // namespace
}  // namespace surfmend
