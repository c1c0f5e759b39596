// Fault injection: full disks, file-size limits and refused permissions end
// the run with status 1 and their message, never touch the input, and leave
// no scratch file behind.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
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
std::string largeInput() {
  std::vector<TestEntity> entities;
  for (int i = 0; i < 3000; ++i) {
    std::string record = "126";
    for (int k = 0; k < 40; ++k)
      record += "," + std::to_string(1000 + i + k) + ".5";
    entities.push_back({.type = 126, .parameters = record + ";"});
  }
  entities[1500] = {.type = 144, .parameters = "144,1,0,0,3;"};
  return igesText({"large"}, kGlobal, entities);
}

struct Limits {
  std::string tmpdir;
  long fileSizeLimit = 0;  // Bytes; 0 for none.
  bool asNobody = false;   // Run as an unprivileged user (when we are root).
  bool stdoutReaderGone = false;  // Standard output: a pipe nobody reads.
};

constexpr uid_t kNobody = 65534;

// Runs the binary in a child with SIGXFSZ ignored, so that a file-size
// limit makes writes fail instead of killing the process.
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
    setenv("TMPDIR", limits.tmpdir.c_str(), 1);
    std::signal(SIGXFSZ, SIG_IGN);
    if (limits.asNobody && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(126);
    }
    if (limits.fileSizeLimit > 0) {
      rlimit limit{};
      limit.rlim_cur = limit.rlim_max =
          static_cast<rlim_t>(limits.fileSizeLimit);
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execl(kBinary.c_str(), kBinary.c_str(), infile.c_str(), outfile.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  if (limits.stdoutReaderGone) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const int exitStatus =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return {exitStatus, readFile(out), readFile(err)};
}

std::string freshDirectory(const std::string& suffix) {
  const std::string directory = tempPath(suffix);
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  return directory;
}

bool isEmptyDirectory(const std::string& directory) {
  return std::filesystem::is_empty(directory);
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
  const CliResult result = runLimited(input, output, {scratch, 64 * 1024});
  expectFailure(result, "Error, unable to use temporary storage.\n");
  EXPECT_EQ(result.out, "\nReading input IGES file.\n");
  EXPECT_EQ(readFile(output), "");
}

TEST_F(FaultTest, FileSizeLimitStopsTheOutput) {
  // Room for the parameter store (64 of every 81 bytes) but not the output.
  const auto limit = static_cast<long>(contents.size() * 9 / 10);
  const CliResult result = runLimited(input, output, {scratch, limit});
  expectFailure(result, "Unable to write file " + output + ".\n");
  EXPECT_TRUE(result.out.ends_with("\nWriting output IGES file.\n"));
}

TEST_F(FaultTest, FullScratchFileSystem) {
  const std::string mount =
      "mount -t tmpfs -o size=256k surfmend-test " + scratch + " 2>/dev/null";
  if (std::system(mount.c_str()) != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): "
                    "full-scratch case skipped";
  }
  const CliResult result = runLimited(input, output, {scratch, 0});
  const bool emptyAfter = isEmptyDirectory(scratch);
  std::system(("umount " + scratch).c_str());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, banner() + "Error, unable to use temporary storage.\n");
  EXPECT_EQ(readFile(input), contents);
  EXPECT_TRUE(emptyAfter) << "a scratch file was left";
  EXPECT_EQ(readFile(output), "");
}

TEST_F(FaultTest, UnreadableInput) {
  // Permissions do not bind root: as root, the run drops to nobody.
  const bool root = geteuid() == 0;
  const std::string unreadable =
      root ? "/tmp/surfmend-unreadable-" + std::to_string(getpid()) + ".igs"
           : input;
  const std::string outfile = root ? unreadable + ".out" : output;
  writeFile(unreadable, contents);
  chmod(unreadable.c_str(), 0);
  const CliResult result =
      runLimited(unreadable, outfile, {.tmpdir = scratch, .asNobody = root});
  chmod(unreadable.c_str(), 0600);
  if (result.exitStatus == 126) GTEST_SKIP() << "cannot become nobody here";
  EXPECT_EQ(readFile(unreadable), contents);
  std::filesystem::remove(unreadable);
  std::filesystem::remove(outfile);
  expectFailure(result, "Unable to open file " + unreadable + " for input.\n");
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
