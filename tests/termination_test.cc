// However a run is ended in the middle of its write, on any platform, the
// output's name holds the file it held before or a whole new one, and
// nothing else is left beside it: no signal handler can stop SIGKILL or
// TerminateProcess, so this rests on how the output is written.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::freshDirectory;
using testing_support::HeldRun;
using testing_support::inputWithLateWarnings;
using testing_support::namesIn;
using testing_support::ProcessOptions;
using testing_support::readFile;
using testing_support::tempPath;
using testing_support::writeFile;

constexpr int kTries = 20;

class TerminationTest : public testing::Test {
 protected:
  void SetUp() override {
    input = tempPath(".in.igs");
    writeFile(input, inputWithLateWarnings());
    folder = freshDirectory(".outputs");
    output = folder + "/out.igs";
    writeFile(output, testing_support::kPreviousOutput);
    scratch = freshDirectory(".scratch");
  }

  // A run on `infile` whose scratch stores go where the test can see them.
  HeldRun start(const std::string& infile) const {
    const ProcessOptions options{.environment = {{"TMPDIR", scratch},
                                                 {"TMP", scratch},
                                                 {"TEMP", scratch}}};
    return HeldRun({SURFMEND_BINARY, infile, output}, tempPath(".stdout"),
                   options);
  }

  void expectOnlyThePreviousOutput() const {
    EXPECT_EQ(readFile(output), testing_support::kPreviousOutput)
        << "the output changed";
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"out.igs"});
    EXPECT_TRUE(namesIn(scratch).empty()) << "a scratch file was left";
  }

  std::string input;
  std::string folder;
  std::string output;
  std::string scratch;
};

// Held on a warning it writes after the directory, the run is in the middle
// of its output, and many of its bytes are already written.
TEST_F(TerminationTest, KilledWhileWritingLeavesTheOutputAsItWas) {
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    SCOPED_TRACE("try " + std::to_string(attempt));
    HeldRun run = start(input);
    ASSERT_TRUE(run.waitUntilHeld()) << "the run never reached the write";
    EXPECT_EQ(run.kill(), testing_support::killedStatus());
    expectOnlyThePreviousOutput();
  }
}

TEST_F(TerminationTest, InterruptedWhileWritingLeavesTheOutputAsItWas) {
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    SCOPED_TRACE("try " + std::to_string(attempt));
    HeldRun run = start(input);
    ASSERT_TRUE(run.waitUntilHeld()) << "the run never reached the write";
    EXPECT_EQ(run.interrupt(), testing_support::interruptedStatus());
    expectOnlyThePreviousOutput();
  }
}

// Two runs on one output, both writing at once, from inputs that differ in
// their Start line: whichever finishes last leaves its whole file, and one
// that is killed leaves the other's.
TEST_F(TerminationTest, TwoRunsOnOneOutputLeaveOneWholeFile) {
  const std::string otherInput = tempPath(".other.igs");
  writeFile(input, inputWithLateWarnings("first"));
  writeFile(otherInput, inputWithLateWarnings("second"));
  EXPECT_EQ(start(input).finish(), 0);
  const std::string first = readFile(output);
  EXPECT_EQ(start(otherInput).finish(), 0);
  const std::string second = readFile(output);
  ASSERT_NE(first, second);

  for (const bool secondKilled : {false, true}) {
    SCOPED_TRACE(secondKilled ? "the second run killed" : "both finish");
    HeldRun firstRun = start(input);
    ASSERT_TRUE(firstRun.waitUntilHeld());
    HeldRun secondRun = start(otherInput);
    ASSERT_TRUE(secondRun.waitUntilHeld());
    EXPECT_EQ(firstRun.finish(), 0);
    EXPECT_TRUE(readFile(output) == first) << "not the first run's file";
    if (secondKilled) {
      secondRun.kill();
      EXPECT_TRUE(readFile(output) == first) << "not the first run's file";
    } else {
      EXPECT_EQ(secondRun.finish(), 0);
      EXPECT_TRUE(readFile(output) == second) << "not the second run's file";
    }
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"out.igs"});
  }
}

}  // namespace
}  // namespace surfmend
