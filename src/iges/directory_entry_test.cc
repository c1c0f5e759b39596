#include "iges/directory_entry.h"

#include <tuple>

#include <gtest/gtest.h>

namespace surfmend {
namespace {

TEST(DirectoryEntryTest, FieldValues) {
  const std::tuple<const char*, int> cases[] = {
      {"     144", 144},
      {"        ", 0},
      {"", 0},
      {"  12 34 ", 12},  // text after the digits ends the number
      {"+7      ", 7},
      {"  -5    ", -5},
      {"- 5     ", 0},  // a blank between sign and digits
      {"ABC12   ", 0},  // letters first
      {"12abc   ", 12},
      {"\t 99    ", 99},
      {"99999999", 99999999},
      {"-9999999", -9999999},
  };
  for (const auto& [columns, value] : cases) {
    SCOPED_TRACE(columns);
    EXPECT_EQ(fieldValue(columns), value);
  }
}

TEST(DirectoryEntryTest, FieldEndsAtNul) {
  const char columns[] = {'1', '2', '\0', '3', ' ', ' ', ' ', ' '};
  EXPECT_EQ(fieldValue({columns, sizeof columns}), 12);
}

TEST(DirectoryEntryTest, StatusSplit) {
  const std::tuple<int, int, int, int, int> cases[] = {
      {1020304, 1, 2, 3, 4},
      {1, 0, 0, 0, 1},
      {0, 0, 0, 0, 0},
      {-1, 0, 0, 0, 255},
      {99999999, 99, 99, 99, 99},
      {10500, 0, 1, 5, 0},
  };
  for (const auto& [status, blank, subordinate, use, hierarchy] : cases) {
    SCOPED_TRACE(status);
    DirectoryEntry entry;
    entry.setStatus(status);
    EXPECT_EQ(entry.blankStatus, blank);
    EXPECT_EQ(entry.subordinateSwitch, subordinate);
    EXPECT_EQ(entry.entityUse, use);
    EXPECT_EQ(entry.hierarchy, hierarchy);
  }
}

TEST(DirectoryEntryTest, ExtremeStatusNumbersStayDefined) {
  DirectoryEntry entry;
  entry.setStatus(-99999999);
  entry.setStatus(2147483647);
  entry.setStatus(-2147483647 - 1);
  EXPECT_GE(entry.statusNumber(), 0);
}

TEST(DirectoryEntryTest, StatusRecombines) {
  DirectoryEntry entry;
  entry.setStatus(1020304);
  EXPECT_EQ(entry.statusNumber(), 1020304);
  entry.setStatus(-1);
  EXPECT_EQ(entry.statusNumber(), 255);
}

TEST(DirectoryEntryTest, LabelKeepsBlanksAndEndsAtNul) {
  DirectoryEntry entry;
  entry.setLabel("        ");
  EXPECT_EQ(entry.labelText(), "        ");
  entry.setLabel(" AB  ");
  EXPECT_EQ(entry.labelText(), " AB  ");
  const char withNul[] = {'X', 'Y', '\0', 'Z'};
  entry.setLabel({withNul, sizeof withNul});
  EXPECT_EQ(entry.labelText(), "XY");
}

}  // namespace
}  // namespace surfmend
