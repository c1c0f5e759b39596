// Hostile inputs: numbers that ask for huge work or memory must cost time
// in proportion to the input, and the run must end normally.

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::CliResult;
using testing_support::directoryLines;
using testing_support::globalSection;
using testing_support::igesText;
using testing_support::kGlobal;
using testing_support::parameterLine;
using testing_support::readFile;
using testing_support::readOutput;
using testing_support::runSurfmend;
using testing_support::tempPath;
using testing_support::writeFile;

// The binary's work cannot be counted from here: this bound is about 50
// times the time these runs take under the sanitizers, so that it catches
// only work that grows with the product of two sizes (the parameter
// reader's own tests count characters instead).
constexpr auto kQuadraticBound = std::chrono::seconds(20);

struct HostileCase {
  const char* name;
  std::string text;
  int repairs;  // -1: the run must end with an error.
};

TEST(HostileTest, HugeNumbersCostTimeInProportionToTheInput) {
  // Entry 3 claims 99999999 lines from a pointer past the store: more than
  // the file has, which ends the run before anything is written (else an
  // 8 GB output would come of a few bytes).
  std::string pastStore =
      igesText({}, kGlobal,
               {{.type = 144, .parameters = "144,1,1,0,7;"},
                {.type = 144, .parameters = "144,1,1,0,7;"}});
  pastStore.replace(pastStore.find("     144       2"), 16, "     14499999999");
  pastStore.replace(pastStore.rfind("       1       0    "), 8, "99999999");

  const HostileCase cases[] = {
      {"exponent and Hollerith count of 2147483647 in the Global section",
       igesText({},
                "1H,,1H;,2147483647HSENDER,4HFILE,,,32,38,6,308,15,,"
                "1.E2147483647,2,2HMM,1,1.E-2147483647,;",
                {{.type = 144, .parameters = "144,1,0,0,7;"}}),
       1},
      {"counts of two billion pointers",
       igesText({}, kGlobal,
                {{.type = 144, .parameters = "144,1,0,2000000000,7;"},
                 {.type = 144, .parameters = "144,1,0,0,7,2000000000;"},
                 {.type = 144, .parameters = "144,1,0,0,7;"}}),
       1},
      {"a region of 99999999 lines past the store", pastStore, -1},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = tempPath(".in.igs");
    const std::string output = tempPath(".out.igs");
    writeFile(input, c.text);
    const auto start = std::chrono::steady_clock::now();
    const CliResult result = runSurfmend({input, output});
    EXPECT_LT(std::chrono::steady_clock::now() - start, kQuadraticBound);
    if (c.repairs < 0) {
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_TRUE(result.err.ends_with(
          "Error, DE 3 declares 99999999 parameter lines; the file has 2.\n"))
          << result.err;
      continue;
    }
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out.ends_with("\nNo fix required.\n"), c.repairs == 0);
    EXPECT_EQ(readOutput(output).empty(), c.repairs == 0);
  }
}

TEST(HostileTest, ManyEntriesIntoOneLongRunCostTimeInProportion) {
  // 4000 entries, each claiming every line from line 1 on, over 4000 lines
  // of digits: read one character at a time, 4000 times 256 KB.
  std::string text = globalSection("1H,,1H;,;");
  for (int i = 0; i < 4000; ++i)
    text += directoryLines(144, 1, 4000, 2 * i + 1);
  for (int i = 0; i < 4000; ++i) {
    text += parameterLine(std::string(64, '1'), 1, i + 1) + "\n";
  }
  const std::string input = tempPath(".in.igs");
  writeFile(input, text);
  const auto start = std::chrono::steady_clock::now();
  const CliResult result = runSurfmend({input, tempPath(".out.igs")});
  EXPECT_LT(std::chrono::steady_clock::now() - start, kQuadraticBound);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(result.out.ends_with("\nNo fix required.\n"));
}

TEST(HostileTest, FuzzFindingsEndNormally) {
  // Every input the fuzzer ever found lands in tests/data/fuzz: each must
  // end with status 0 or 1, never with a signal (the sanitizer build makes
  // any bad access one).
  const std::filesystem::path findings =
      std::filesystem::path(SURFMEND_TEST_DATA) / "fuzz";
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(findings)) {
    SCOPED_TRACE(entry.path().filename().string());
    const CliResult result =
        runSurfmend({entry.path().string(), tempPath(".out.igs")});
    EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 1)
        << "status " << result.exitStatus << "\n"
        << result.err;
    ++replayed;
  }
  EXPECT_GT(replayed, 0) << "no finding to replay in " << findings;
}

TEST(HostileTest, InfiniteGlobalRealIsWrittenAsTheLargestReal) {
  const std::string input = tempPath(".in.igs");
  const std::string output = tempPath(".out.igs");
  writeFile(input, igesText({}, "1H,,1H;,,,,,32,38,6,308,15,,1.E400,2,;",
                            {{.type = 144, .parameters = "144,1,0,0,7;"}}));
  ASSERT_EQ(runSurfmend({input, output}).exitStatus, 0);
  EXPECT_EQ(readOutput(output).substr(0, 48),
            ",,,,,,32,38,6,308,15,,9.999E300,2,,0,0.,,0.,0.,,");
}

}  // namespace
}  // namespace surfmend
