/*
 * Checks DirectoryEntry's two conversions: status numbers split into byte groups and recombined,
 * including values that do not survive the round trip, and labels stored and read back.
 */
#include "iges/directory_entry.h"

#include <tuple>

#include <gtest/gtest.h>

namespace surfmend {
namespace {

TEST(DirectoryEntryTest, StatusSplitsAndRecombines) {
  // Each group keeps its low byte, so numbers outside 0..99999999 (and the
  // extremes of int, which UBSan watches) still split in a defined way.
  const std::tuple<int, int, int, int, int, long> cases[] = {
      {1020304, 1, 2, 3, 4, 1020304},
      {1, 0, 0, 0, 1, 1},
      {0, 0, 0, 0, 0, 0},
      {-1, 0, 0, 0, 255, 255},
      {99999999, 99, 99, 99, 99, 99999999},
      {10500, 0, 1, 5, 0, 10500},
      {-99999999, 157, 157, 157, 157, 158585857},
      {2147483647, 99, 48, 36, 47, 99483647},
      {-2147483647 - 1, 157, 208, 220, 208, 159102208},
  };
  for (const auto& [status, blank, subordinate, use, hierarchy, recombined] :
       cases) {
    // Names the failing row. For -1 the first three quotients are 0 and the last group keeps -1 as
    // 255, so the number recombines to 255.
    SCOPED_TRACE(status);
    DirectoryEntry entry;
    entry.setStatus(status);
    EXPECT_EQ(entry.blankStatus, blank);
    EXPECT_EQ(entry.subordinateSwitch, subordinate);
    EXPECT_EQ(entry.entityUse, use);
    EXPECT_EQ(entry.hierarchy, hierarchy);
    EXPECT_EQ(entry.statusNumber(), recombined);
  }
}

TEST(DirectoryEntryTest, LabelKeepsBlanksAndEndsAtNul) {
  DirectoryEntry entry;
  entry.setLabel("        ");
  EXPECT_EQ(entry.labelText(), "        ");
  // Shorter than the label before it, so columns left over from that one would show up here.
  entry.setLabel(" AB  ");
  EXPECT_EQ(entry.labelText(), " AB  ");
  const char withNul[] = {'X', 'Y', '\0', 'Z'};
  // The explicit length carries the NUL and the Z into setLabel(), which must itself stop at the
  // NUL.
  entry.setLabel({withNul, sizeof withNul});
  EXPECT_EQ(entry.labelText(), "XY");
}

}  // namespace
}  // namespace surfmend
