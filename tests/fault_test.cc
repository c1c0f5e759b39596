// Fault injection: full disks, file-size limits and refused permissions end
// the run with status 1 and their message, never touch the input, and leave
// no scratch file behind.

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::banner;
using testing_support::CliResult;
using testing_support::igesText;
using testing_support::kGlobal;
using testing_support::readFile;
using testing_support::tempPath;
using testing_support::TestEntity;
using testing_support::writeFile;

const std::string kBinary = SURFMEND_BINARY;

// About 1.5 MB with one repair in the middle.
std::vector<TestEntity> largeEntities() {
  std::vector<TestEntity> entities;
  for (int i = 0; i < 3000; ++i) {
    std::string record = "126";
    for (int k = 0; k < 40; ++k)
      record += "," + std::to_string(1000 + i + k) + ".5";
    entities.push_back({.type = 126, .parameters = record + ";"});
  }
  entities[1500] = {.type = 144, .parameters = "144,1,0,0,3;"};
  return entities;
}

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
  execl(kBinary.c_str(), kBinary.c_str(), infile.c_str(), outfile.c_str(),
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

std::string freshDirectory(const std::string& suffix) {
  std::string directory = tempPath(suffix);
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  return directory;
}

bool isEmptyDirectory(const std::string& directory) {
  return std::filesystem::is_empty(directory);
}

std::uintmax_t sizeOf(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  EXPECT_FALSE(error) << path << ": " << error.message();
  return size;
}

// A small tmpfs mounted over `directory` for the life of the guard; the
// unmount is checked on every path out of the test.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(std::string directory) : where(std::move(directory)) {
    const std::string mount =
        "mount -t tmpfs -o size=256k surfmend-test " + where + " 2>/dev/null";
    mounted = std::system(mount.c_str()) == 0;
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  ~SmallTmpfs() {
    if (mounted && std::system(("umount " + where).c_str()) != 0) {
      ADD_FAILURE() << "cannot unmount the tmpfs over " << where;
    }
  }

  bool isMounted() const { return mounted; }

 private:
  std::string where;
  bool mounted = false;
};

// About 1.5 MB as largeInput(), then 4000 entries whose data begins with
// another type: the writer warns for each of them, after the directory.
std::string inputWithLateWarnings() {
  std::vector<TestEntity> entities = largeEntities();
  for (int i = 0; i < 4000; ++i) {
    entities.push_back({.type = 110, .parameters = "116,0.,0.;"});
  }
  return igesText({"late warnings"}, kGlobal, entities);
}

// Starts the binary with standard error on a pipe that is never read: once
// the pipe is full, the next warning blocks the run where it stands.
pid_t startWithStderrStuck(const std::string& infile,
                           const std::string& outfile,
                           const std::string& tmpdir, int& stderrReadEnd) {
  int pipeEnds[2] = {-1, -1};
  if (pipe(pipeEnds) != 0) ADD_FAILURE() << "pipe";
  const std::string out = tempPath(".stdout");
  const pid_t child = fork();
  if (child == 0) {
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(outFd, STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[0]);
    // Whatever the test runner ignores, the tool meets these as a shell's
    // foreground job would.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      std::signal(signal, SIG_DFL);
    }
    execBinary(infile, outfile, tmpdir);
  }
  close(pipeEnds[1]);
  stderrReadEnd = pipeEnds[0];
  return child;
}

class FaultTest : public testing::Test {
 protected:
  void SetUp() override {
    input = tempPath(".in.igs");
    contents = largeInput();
    writeFile(input, contents);
    output = tempPath(".out.igs");
    scratch = freshDirectory(".scratch");
  }

  void expectFailure(const CliResult& result, const std::string& message) {
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, banner() + message);
    EXPECT_EQ(readFile(input), contents);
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
  EXPECT_EQ(sizeOf(output), 0U);
}

TEST_F(FaultTest, FileSizeLimitStopsTheOutputAndLeavesItEmpty) {
  // Room for the parameter store (64 of every 81 bytes) but not the output.
  const auto limit = static_cast<long>(contents.size() * 9 / 10);
  const CliResult result = runLimited(input, output, {scratch, limit});
  expectFailure(result, "Unable to write file " + output + ".\n");
  EXPECT_TRUE(result.out.ends_with("\nWriting output IGES file.\n"));
  EXPECT_EQ(sizeOf(output), 0U) << "a partial output was left";
}

TEST_F(FaultTest, FullScratchFileSystem) {
  const SmallTmpfs tmpfs(scratch);
  if (!tmpfs.isMounted()) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): "
                    "full-scratch case skipped";
  }
  const CliResult result = runLimited(input, output, {scratch, 0});
  expectFailure(result, "Error, unable to use temporary storage.\n");
  EXPECT_EQ(sizeOf(output), 0U);
}

TEST_F(FaultTest, RunningOutOfMemoryIsAnError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any "
                  "limit leaves: out-of-memory case skipped";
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
  EXPECT_EQ(sizeOf(output), 0U);
  EXPECT_TRUE(readFile(input) == before) << "the input changed";
  EXPECT_TRUE(isEmptyDirectory(scratch)) << "a scratch file was left";
}

TEST_F(FaultTest, SignalDuringTheWriteLeavesTheOutputEmpty) {
  const std::string text = inputWithLateWarnings();
  writeFile(input, text);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    int stderrReadEnd = -1;
    const pid_t child =
        startWithStderrStuck(input, output, scratch, stderrReadEnd);
    // The directory alone fills the output buffer many times: once the
    // output has grown, the run is writing it, and it cannot finish while
    // its warnings go unread.
    bool writing = false;
    for (int wait = 0; wait < 60000 && !writing; ++wait) {
      std::error_code error;
      writing = std::filesystem::file_size(output, error) > 0 && !error;
      if (!writing) usleep(1000);
    }
    EXPECT_TRUE(writing) << "the output was never written";
    kill(child, signal);
    int status = 0;
    waitpid(child, &status, 0);
    close(stderrReadEnd);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
        << "status " << status;
    EXPECT_EQ(sizeOf(output), 0U) << "a partial output was left";
    EXPECT_TRUE(readFile(input) == text) << "the input changed";
    EXPECT_TRUE(isEmptyDirectory(scratch)) << "a scratch file was left";
  }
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
  EXPECT_EQ(sizeOf(output), 0U);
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

}  // namespace
}  // namespace surfmend
