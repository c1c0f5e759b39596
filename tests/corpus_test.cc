// Round trips over real exchange files written by other systems, and over
// defective copies of them made here (the corpus itself has no defect).

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entities/trimmed_surface.h"
#include "iges/iges_file.h"
#include "support/corpus_support.h"
#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::CliResult;
using testing_support::corpusFiles;
using testing_support::DefectiveCopy;
using testing_support::expectedReadingError;
using testing_support::loadQuietly;
using testing_support::makeDefective;
using testing_support::readFile;
using testing_support::readOutput;
using testing_support::regionText;
using testing_support::runSurfmend;
using testing_support::SurfaceValues;
using testing_support::tempPath;
using testing_support::valuesOf;
using testing_support::writeFile;

// Runs surfmend on each corpus file as it stands, where the output must read back empty, and on a
// copy made defective, where the repaired output is compared with that copy. The fixture collects
// the paths that both tests walk. In the second test the output passes a check of its line layout
// and closing counts, then an entity-by-entity comparison, and at last goes through the tool
// again, which must find nothing left to mend.
void expectEightyColumnLinesAndTerminateCounts(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < output.size()) {
    const std::size_t end = output.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "the last line has no newline";
    lines.push_back(output.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_FALSE(lines.empty());
  long counts[4] = {0, 0, 0, 0};
  const std::string letters = "SGDP";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // This must be fatal, as the next step indexes column 73. It leaves only this function: the
    // caller still goes on to compare the entities.
    ASSERT_EQ(lines[i].size(), 80U) << "line " << i + 1;
    // T is not among the letters, so the closing line is not counted; a D line gives index 2 and
    // raises counts[2].
    const std::size_t section = letters.find(lines[i][72]);
    if (section != std::string::npos) ++counts[section];
  }
  const std::string& terminate = lines.back();
  EXPECT_EQ(terminate[72], 'T');
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(terminate[8 * i], letters[i]);
    // Each count is a field of eight columns, a letter and seven digits: for D, i is 2, the letter
    // stands at offset 16 and the number at 17 to 23.
    EXPECT_EQ(std::stol(terminate.substr(8 * i + 1, 7)), counts[i])
        << letters[i];
  }
}

// Every entity keeps its directory fields but the pointer, and its
// parameter text; a repaired one changes only PTO.
void expectEntitiesPreserved(const std::string& input,
                             const std::string& output,
                             const std::vector<int>& repaired) {
  const auto before = loadQuietly(input);
  const auto after = loadQuietly(output);
  ASSERT_EQ(before->lastEntry(), after->lastEntry());
  // No ASSERT may stand between here and the matching GetCapturedStderr: its early return would
  // leave standard error captured.
  testing::internal::CaptureStderr();
  DirectoryEntry a;
  DirectoryEntry b;
  before->rewindEntries();
  for (int s = before->nextEntry(); s != 0; s = before->nextEntry()) {
    SCOPED_TRACE("entry " + std::to_string(s));
    before->readEntry(s, a);
    after->readEntry(s, b);
    const bool wasRepaired =
        std::find(repaired.begin(), repaired.end(), s) != repaired.end();
    // Pointers are renumbered; a repaired entry's data is a new record.
    DirectoryEntry expected = a;
    // Taking the output's own value into the expectation leaves this field out of the comparison,
    // while every other field still counts.
    expected.parameterPointer = b.parameterPointer;
    if (wasRepaired) expected.parameterLineCount = b.parameterLineCount;
    EXPECT_EQ(b, expected);
    if (!wasRepaired) {
      // Only what the input held: a region running past the input's data
      // takes whatever the store holds there when the output is written.
      const auto held = static_cast<std::size_t>(before->parameterCapacity(a));
      before->seekParameters(a, false);
      after->seekParameters(b, false);
      EXPECT_EQ(regionText(*before).substr(0, held),
                regionText(*after).substr(0, held));
      // Entries that were not repaired can be of other types, so they must not reach the
      // TrimmedSurface code below.
      continue;
    }
    const TrimmedSurface old(*before, s);
    const TrimmedSurface mended(*after, s);
    // Shows that the input really had the defect, an outer flag of 0 with a pointer still set;
    // without it the comparison below could pass on an entry that needed no repair.
    EXPECT_EQ(old.outerFlag, 0);
    EXPECT_NE(old.outerBoundary, 0);
    // The repair clears PTO and changes nothing else.
    SurfaceValues cleared = valuesOf(old);
    cleared.outerBoundary = 0;
    EXPECT_EQ(valuesOf(mended), cleared);
  }
  testing::internal::GetCapturedStderr();
}

class CorpusTest : public testing::Test {
 protected:
  void SetUp() override {
    files = corpusFiles();
    if (files.empty()) {
      // Skipping in SetUp keeps the test body from running. With an empty list the first test
      // would pass without checking a file, and the second would fail its minimum of 10.
      GTEST_SKIP() << "../shared/corpus is absent: corpus round trips skipped";
    }
  }
  std::vector<std::string> files;
};

// Sound files need nothing; a damaged one, whose reading cannot go through,
// ends with the error its text calls for and makes no output; one that has
// the defect itself is repaired, and its output needs nothing more.
TEST_F(CorpusTest, SoundFilesNeedNoFix) {
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const std::string output = tempPath(".out.igs");
    std::filesystem::remove(output);
    const CliResult result = runSurfmend({path, output});
    const std::string error = expectedReadingError(readFile(path));
    if (!error.empty()) {
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_TRUE(result.err.ends_with(error)) << result.err;
      EXPECT_FALSE(std::filesystem::exists(output));
      continue;
    }
    EXPECT_EQ(result.exitStatus, 0);
    if (result.out.find(" *** Fixed 144 at DE ") != std::string::npos) {
      EXPECT_TRUE(result.out.ends_with("\nWriting output IGES file.\n"));
      const std::string again = tempPath(".again.igs");
      std::filesystem::remove(again);
      const CliResult second = runSurfmend({output, again});
      EXPECT_EQ(second.exitStatus, 0);
      EXPECT_TRUE(second.out.ends_with("\nNo fix required.\n"));
      continue;
    }
    EXPECT_TRUE(result.out.ends_with("\nNo fix required.\n"));
    EXPECT_EQ(readOutput(output), "");
  }
}

TEST_F(CorpusTest, DefectiveCopiesAreRepairedAndRoundTrip) {
  int repairedFiles = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const DefectiveCopy copy = makeDefective(readFile(path));
    const std::vector<int> repairs = copy.repairable();
    // A damaged file's copy is refused as the file is.
    if (repairs.empty() || !expectedReadingError(copy.text).empty()) continue;
    ++repairedFiles;
    const std::string input = tempPath(".defective.igs");
    const std::string output = tempPath(".repaired.igs");
    writeFile(input, copy.text);
    const CliResult result = runSurfmend({input, output});
    EXPECT_EQ(result.exitStatus, 0);
    std::string repairLines;
    for (const int s : repairs) {
      repairLines += " *** Fixed 144 at DE " + std::to_string(s) + "\n";
    }
    EXPECT_EQ(result.out,
              "\nReading input IGES file.\n"
              "\nProcessing IGES entities.\n" +
                  repairLines + "\nWriting output IGES file.\n");
    // A face on an unbounded surface keeps its pointer, and says so.
    for (const int s : copy.unbounded) {
      EXPECT_NE(result.err.find("Warning, 144 at DE " + std::to_string(s) +
                                " lies on an unbounded surface; left "
                                "unchanged.\n"),
                std::string::npos)
          << s;
    }
    const std::string repaired = readOutput(output);
    expectEightyColumnLinesAndTerminateCounts(repaired);
    expectEntitiesPreserved(copy.text, repaired, repairs);

    const std::string again = tempPath(".again.igs");
    const CliResult second = runSurfmend({output, again});
    EXPECT_EQ(second.exitStatus, 0);
    EXPECT_TRUE(second.out.ends_with("\nNo fix required.\n"));
  }
  // A corpus of any size: one without a trimmed surface to make defective
  // has nothing for this test.
  if (repairedFiles == 0) {
    GTEST_SKIP() << "no corpus file has a trimmed surface to make defective";
  }
}

}  // namespace
}  // namespace surfmend
