/*
 * Runs the repair pass over small exchange files built from text and checks the number of repairs,
 * the exact lines printed and the stored data. runPass captures the first two; storedRecord then
 * shows whether an entry's data was replaced or left.
 */
#include "entities/repair_pass.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "iges/iges_file.h"
#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::igesText;
using testing_support::kGlobal;
using testing_support::loadText;
using testing_support::regionText;
using testing_support::TestEntity;

struct PassResult {
  int count = 0;
  std::string out;
  std::string err;
};

PassResult runPass(IgesFile& file) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  PassResult result;
  result.count = repairOuterBoundaries(file);
  result.out = testing::internal::GetCapturedStdout();
  result.err = testing::internal::GetCapturedStderr();
  return result;
}

// Reads the entry afresh, so it follows the parameter pointer as the pass left it: to the new
// record after a repair, to the original otherwise. Blanks after the record are cut.
std::string storedRecord(IgesFile& file, int sequence) {
  DirectoryEntry entry;
  file.readEntry(sequence, entry);
  file.seekParameters(entry, false);
  std::string text = regionText(file);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TEST(RepairPassTest, ExactlyN1ZeroWithNonZeroPtoIsRepaired) {
  // Flag N1, pointer PTO, and whether the pass clears it. A negative pointer is non-zero too, and
  // a flag of 2 or -1 is not 0.
  const std::tuple<int, int, bool> cases[] = {
      {0, 13, true}, {0, -5, true}, {1, 0, false},  {0, 0, false},
      {1, 7, false}, {2, 7, false}, {-1, 7, false},
  };
  for (const auto& [flag, pointer, repaired] : cases) {
    SCOPED_TRACE(std::to_string(flag) + ", " + std::to_string(pointer));
    const std::string record =
        "144,1," + std::to_string(flag) + ",0," + std::to_string(pointer) + ";";
    IgesFile file;
    // PTS is 1, the type 128 entry, which does not count as unbounded. An entry takes two
    // directory lines, so the 144 is DE 3.
    loadText(file, igesText({}, kGlobal,
                            {{.type = 128, .parameters = "128,0;"},
                             {.type = 144, .parameters = record}}));
    const PassResult result = runPass(file);
    EXPECT_EQ(result.count, repaired ? 1 : 0);
    EXPECT_EQ(result.out, repaired ? " *** Fixed 144 at DE 3\n" : "");
    EXPECT_EQ(result.err, "");
    // The last two zeros are the counts of back pointers and properties, absent from the input but
    // written out by a repair.
    EXPECT_EQ(storedRecord(file, 3), repaired ? "144,1,0,0,0,0,0;" : record);
  }
}

TEST(RepairPassTest, RepairsAreAppendedInDirectoryOrder) {
  IgesFile file;
  // PTS 9 lies past the four entries at DE 1, 3, 5 and 7, so no surface type holds a repair back.
  loadText(file, igesText({}, kGlobal,
                          {{.type = 144, .parameters = "144,9,0,0,11;"},
                           {.type = 144, .parameters = "144,9,1,0,11;"},
                           {.type = 144, .parameters = "144,9,0,0,13;"},
                           {.type = 128, .parameters = "128,0;"}}));
  const PassResult result = runPass(file);
  EXPECT_EQ(result.count, 2);
  EXPECT_EQ(result.out, " *** Fixed 144 at DE 1\n *** Fixed 144 at DE 5\n");
  DirectoryEntry first;
  DirectoryEntry third;
  file.readEntry(1, first);
  file.readEntry(5, third);
  EXPECT_EQ(first.parameterPointer, 5);
  EXPECT_EQ(third.parameterPointer, 6);
  EXPECT_EQ(storedRecord(file, 5), "144,9,0,0,0,0,0;");
}

TEST(RepairPassTest, TypeComesFromTheDirectoryOnly) {
  IgesFile file;
  loadText(file, igesText({}, kGlobal,
                          {{.type = 144, .parameters = "126,1,0,0,7;"},
                           {.type = 126, .parameters = "144,1,0,0,7;"}}));
  const PassResult result = runPass(file);
  EXPECT_EQ(result.count, 1);
  EXPECT_EQ(result.out, " *** Fixed 144 at DE 1\n");
  // Only DE 1 is reported: DE 3 is passed over by its type before its data is read.
  EXPECT_EQ(result.err, "Type Mismatch between DE & PD @DE=1\n");
  EXPECT_EQ(storedRecord(file, 1), "144,1,0,0,0,0,0;");
  EXPECT_EQ(storedRecord(file, 3), "144,1,0,0,7;");
}

TEST(RepairPassTest, NoEntriesNoRepairs) {
  IgesFile file;
  loadText(file, igesText({"s"}, kGlobal, {}));
  const PassResult result = runPass(file);
  EXPECT_EQ(result.count, 0);
  EXPECT_EQ(result.out, "");
}

TEST(RepairPassTest, OverclaimingEntityIsLeftWithAWarning) {
  IgesFile file;
  // Both claim two billion inner boundaries, but the second has N1 = 1, needs no repair and so
  // draws no warning.
  loadText(file,
           igesText({}, kGlobal,
                    {{.type = 144, .parameters = "144,1,0,2000000000,7;"},
                     {.type = 144, .parameters = "144,1,1,2000000000,7;"}}));
  const PassResult result = runPass(file);
  EXPECT_EQ(result.count, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "Warning, 144 at DE 1 has more pointers than its data can hold; "
            "left unchanged.\n");
  EXPECT_EQ(storedRecord(file, 1), "144,1,0,2000000000,7;");
}

}  // namespace
}  // namespace surfmend
