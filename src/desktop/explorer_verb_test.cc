/*
 * Runs repairedName over a table of paths: ".repaired" goes before the last dot of the file's
 * name, or at its end when the only dot belongs to a folder or starts the name.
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

}  // namespace
}  // namespace surfmend::desktop
