/*
 * Checks that hidden names are built within the limit, cut only between characters, and can be
 * traced back to their owner. The narrow and wide cases use the same limit of 255 and an
 * eight-unit suffix, which leaves 245 units for the name. The expected strings are spelled out
 * around that boundary, so a change to the frame or the suffix length shifts them all.
 */
#include "platform/hidden_name.h"

#include <string>

#include <gtest/gtest.h>

namespace surfmend::platform {
namespace {

constexpr std::size_t kNameMax = 255;

TEST(HiddenNameTest, FitsTheLimitAndNeverSplitsACharacter) {
  const std::string suffix = "abcd1234";
  struct Case {
    const char* what;
    std::string name;
    std::string expected;
  };
  const std::string fits(245, 'n');         // 1 + 245 + 1 + 8 = 255.
  const std::string euro = "\xE2\x82\xAC";  // Three bytes.
  const Case cases[] = {
      {"a short name", "out.igs", ".out.igs.abcd1234"},
      {"the longest kept whole", fits, "." + fits + ".abcd1234"},
      {"one byte more is cut", fits + "x", "." + fits + ".abcd1234"},
      {"the longest name there is", std::string(kNameMax, 'n'),
       "." + fits + ".abcd1234"},
      {"a character across the cut goes whole", std::string(243, 'n') + euro,
       "." + std::string(243, 'n') + ".abcd1234"},
      {"a character that ends at the cut stays",
       std::string(242, 'n') + euro + "x",
       "." + std::string(242, 'n') + euro + ".abcd1234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string hidden = hiddenName(c.name, suffix, kNameMax);
    EXPECT_EQ(hidden, c.expected);
    EXPECT_LE(hidden.size(), kNameMax);
  }
}

TEST(HiddenNameTest, WideNamesKeepTheirSurrogatePairs) {
  const std::wstring suffix = L"abcd1234";
  // U+1F600 as UTF-16: two units; the cut falls between them.
  std::wstring name(244, L'n');
  // The pair takes units 244 and 245. The cut at 245 would keep the first half alone, so it moves
  // back to 244 and both go.
  name += static_cast<wchar_t>(0xD83D);
  name += static_cast<wchar_t>(0xDE00);
  const std::wstring hidden = hiddenName(name, suffix, kNameMax);
  EXPECT_TRUE(hidden == L"." + std::wstring(244, L'n') + L".abcd1234");
  EXPECT_TRUE(hiddenName(std::wstring(L"out.igs"), suffix, kNameMax) ==
              L".out.igs.abcd1234");
}

TEST(HiddenNameTest, SuffixIsEightLettersOrDigits) {
  // The extremes give "aaaaaaaa" and "dddddddd"; the mixed value puts a different byte in each
  // place.
  for (const std::uint64_t bits : {std::uint64_t{0}, ~std::uint64_t{0},
                                   std::uint64_t{0x0123456789ABCDEF}}) {
    const std::string suffix = hiddenSuffix(bits);
    ASSERT_EQ(suffix.size(), kHiddenSuffixLength);
    for (const char c : suffix) {
      EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << c;
    }
  }
  EXPECT_NE(hiddenSuffix(1), hiddenSuffix(2));
}

TEST(HiddenNameTest, OwnerOfAHiddenNameIsTheNameItStandsBeside) {
  EXPECT_EQ(hiddenOwner(hiddenName("part.igs", "ab12cd34", 255)), "part.igs");
  // With one character missing, the place where the second dot must stand holds the 's' of "igs".
  EXPECT_EQ(hiddenOwner(".part.igs.ab12cd3"), "");   // Seven.
  EXPECT_EQ(hiddenOwner(".part.igs.AB12CD34"), "");  // Not ours.
  EXPECT_EQ(hiddenOwner("part.igs.ab12cd34"), "");
  // Ten characters are the two dots and the suffix alone, which leaves no name to own it.
  EXPECT_EQ(hiddenOwner("..ab12cd34"), "");
}

}  // namespace
}  // namespace surfmend::platform
