/*
 * Holds pathWith and pathWithout to their promise on one sample folder: removing undoes adding
 * exactly, and removal takes only elements that equal the folder, in any letter case and with or
 * without a closing backslash.
 */
#include "desktop/path_list.h"

#include <string>

#include <gtest/gtest.h>

namespace surfmend::desktop {
namespace {

const std::wstring kFolder =
    L"C:\\Users\\ana\\AppData\\Local\\Programs\\surfmend";

// Adding the folder and removing it again gives back every value byte for
// byte, whatever it holds.
TEST(PathListTest, AddingAndRemovingGivesBackTheValue) {
  // Leading, doubled and closing separators, unexpanded variables and long text: places where
  // splitting and rejoining could lose or add a character.
  const std::wstring values[] = {
      L"",
      L"C:\\Windows\\system32",
      L";C:\\Windows\\system32;;%USERPROFILE%\\bin;",
      L"%SystemRoot%;C:\\Tools;",
      std::wstring(1023, L'x'),
      std::wstring(32000, L'y') + L";C:\\z",
  };
  for (const std::wstring& value : values) {
    SCOPED_TRACE(value.size());
    const std::wstring added = pathWith(value, kFolder);
    // An empty value becomes the folder alone, with no ';' before it.
    EXPECT_TRUE(added == (value.empty() ? kFolder : value + L";" + kFolder));
    EXPECT_TRUE(pathWith(added, kFolder) == added) << "added twice";
    EXPECT_TRUE(pathWithout(added, kFolder) == value);
  }
}

TEST(PathListTest, OnlyTheFolderItselfIsTakenOut) {
  struct Case {
    const char* what;
    std::wstring value;
    std::wstring expected;
  };
  // In the last case, taking the folder out of five elements leaves four empty ones, which three
  // separators join.
  const Case cases[] = {
      {"another letter case",
       L"C:\\a;c:\\users\\ANA\\appdata\\local\\programs\\SURFMEND;C:\\b",
       L"C:\\a;C:\\b"},
      {"a trailing backslash", L"C:\\a;" + kFolder + L"\\", L"C:\\a"},
      {"twice", kFolder + L";C:\\a;" + kFolder, L"C:\\a"},
      {"a longer folder stays", L"C:\\a;" + kFolder + L"-old",
       L"C:\\a;" + kFolder + L"-old"},
      {"a folder inside stays", kFolder + L"\\bin", kFolder + L"\\bin"},
      {"alone", kFolder, L""},
      {"empty elements stay", L";;" + kFolder + L";;", L";;;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(pathWithout(c.value, kFolder) == c.expected);
  }
  EXPECT_TRUE(pathWith(L"C:\\a;" + kFolder + L"\\", kFolder) ==
              L"C:\\a;" + kFolder + L"\\")
      << "a folder already there, spelled otherwise, is not added again";
}

}  // namespace
}  // namespace surfmend::desktop
