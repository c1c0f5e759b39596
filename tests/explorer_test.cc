// "Repair with surfmend" as Explorer runs it: surfmend-explorer with the
// file's name as one argument, a name that holds blanks, %, &, ! and
// letters beyond ASCII passing unharmed, with no shell between.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::readFile;
using testing_support::writeFile;

// Runs surfmend-explorer on one file at a time in a fresh folder, and checks its exit status, the
// end of its standard output and what then stands beside the file. The tests write their inputs,
// hand each path to one helper that starts the process and reads back its captured output, then
// look at the folder. One test covers a file that gets repaired; the other puts a sound and a
// broken file in the same folder, so that a single listing at the end checks both.
struct VerbRun {
  int status;
  std::string out;
};

VerbRun runVerb(const std::string& file) {
  const std::string out = testing_support::tempPath(".verb.out");
  const int status = testing_support::runProcess(
      {SURFMEND_EXPLORER, file}, out, testing_support::tempPath(".verb.err"));
  return {status, testing_support::readOutput(out)};
}

TEST(ExplorerTest, RepairWithSurfmendWritesTheRepairedFileBeside) {
  const std::string folder = testing_support::freshDirectory(".verb");
  const std::string file = folder + "/100% a&b! \xc3\xbc.igs";
  const std::string repaired = folder + "/100% a&b! \xc3\xbc.repaired.igs";
  writeFile(file, readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.igs"));
  const VerbRun run = runVerb(file);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.ends_with("\nThe repaired file is " + repaired + ".\n"))
      << run.out;
  EXPECT_EQ(testing_support::readOutput(repaired),
            readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.expected.igs"));
}

TEST(ExplorerTest, SoundAndBrokenFilesLeaveNothingBeside) {
  const std::string folder = testing_support::freshDirectory(".verb");
  const std::string sound = folder + "/sound & well.igs";
  writeFile(sound,
            readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.expected.igs"));
  const VerbRun soundRun = runVerb(sound);
  EXPECT_EQ(soundRun.status, 0);
  EXPECT_TRUE(soundRun.out.ends_with(
      "\n" + sound + " needs no repair: nothing was written.\n"))
      << soundRun.out;
  const std::string broken = folder + "/broken.igs";
  std::string text = readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.igs");
  // The cut falls just before the section letter of the second directory line, which keeps its
  // first 72 columns but loses its letter, number and newline.
  text.resize(text.find("D      2\n"));  // A D line without its partner.
  writeFile(broken, text);
  const VerbRun brokenRun = runVerb(broken);
  EXPECT_EQ(brokenRun.status, 1);
  EXPECT_TRUE(brokenRun.out.ends_with(
      "\n" + broken + " could not be repaired: the message above says why.\n"))
      << brokenRun.out;
  EXPECT_EQ(testing_support::namesIn(folder),
            (std::set<std::string>{"broken.igs", "sound & well.igs"}));
}

// An older repaired file beside the model is no file of this run's: it stays
// byte for byte, and the result takes the next free name, which the window
// gives.
TEST(ExplorerTest, AnOlderRepairedFileStays) {
  const std::string folder = testing_support::freshDirectory(".verb");
  const std::string part = folder + "/part.igs";
  const std::string older = folder + "/part.repaired.igs";
  const std::string second = folder + "/part.repaired (2).igs";
  writeFile(older, "an older repair\n");
  writeFile(part, readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.expected.igs"));
  const VerbRun sound = runVerb(part);
  EXPECT_EQ(sound.status, 0);
  EXPECT_TRUE(sound.out.ends_with("\n" + part +
                                  " needs no repair: nothing was written.\n"))
      << sound.out;
  EXPECT_EQ(readFile(older), "an older repair\n");
  EXPECT_EQ(testing_support::namesIn(folder),
            (std::set<std::string>{"part.igs", "part.repaired.igs"}));

  writeFile(part, readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.igs"));
  const VerbRun repair = runVerb(part);
  EXPECT_EQ(repair.status, 0);
  EXPECT_TRUE(repair.out.ends_with("\nThe repaired file is " + second + ".\n"))
      << repair.out;
  EXPECT_EQ(readFile(older), "an older repair\n");
  EXPECT_EQ(testing_support::readOutput(second),
            readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.expected.igs"));
}

}  // namespace
}  // namespace surfmend
