/*
 * Checks the naming rules on path text alone: a lambda stands in for the disk, so no file needs to
 * exist.
 */
#include "desktop/explorer_verb.h"

#include <gtest/gtest.h>

namespace surfmend::desktop {
namespace {

TEST(ExplorerVerbTest, RepairedFileSitsBesideTheModel) {
  struct Case {
    std::wstring path;
    std::wstring expected;
  };
  // Only the last dot starts the extension, so v2 stays in the stem; a folder's dot or a leading
  // one starts none.
  const Case cases[] = {
      {L"C:\\models\\part.igs", L"C:\\models\\part.repaired.igs"},
      {L"C:\\models\\part.v2.IGES", L"C:\\models\\part.v2.repaired.IGES"},
      {L"C:\\models.d\\part", L"C:\\models.d\\part.repaired"},
      {L"C:\\models\\.igs", L"C:\\models\\.igs.repaired"},
      {L"100% a&b! \u00fc.ige", L"100% a&b! \u00fc.repaired.ige"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(repairedName(c.path) == c.expected);
  }
}

// An older repaired file stays: the next free number takes its place.
TEST(ExplorerVerbTest, TakenNamesAreNeverReused) {
  const std::wstring model = L"C:\\models\\part.igs";
  EXPECT_TRUE(repairedName(model, 2) == L"C:\\models\\part.repaired (2).igs");
  EXPECT_TRUE(repairedName(L"C:\\m\\part", 3) == L"C:\\m\\part.repaired (3)");
  int asked = 0;
  const std::wstring free =
      freeRepairedName(model, [&](const std::wstring& name) {
        ++asked;
        return name == L"C:\\models\\part.repaired.igs" ||
               name == L"C:\\models\\part.repaired (2).igs";
      });
  EXPECT_TRUE(free == L"C:\\models\\part.repaired (3).igs");
  // One question each for numbers 1, 2 and 3: the search stops at the first free name.
  EXPECT_EQ(asked, 3);
  // With every name taken, the search gives up after kMostNumbers tries and returns an empty name.
  EXPECT_TRUE(freeRepairedName(model, [](const std::wstring&) {
                return true;
              }).empty());
}

}  // namespace
}  // namespace surfmend::desktop
