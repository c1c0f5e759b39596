/*
 * Pins down when a path changes form, using made-up paths and no file system. The table sets
 * lengths on both sides of the limit against drive, share, device and already literal names, and
 * the last test covers the prefix built for a folder's entries. Both path builders produce an
 * exact length, so a shift of one character in the limit shows up.
 */
#include "platform/long_path.h"

#include <string>

#include <gtest/gtest.h>

namespace surfmend::platform {
namespace {

// A full path of exactly `length` characters on drive C:.
std::wstring driveAbsolute(std::size_t length) {
  std::wstring path = L"C:\\models\\";
  // The 4 is the length of ".igs": for 259, the 10 characters of the prefix leave 245 to fill. A
  // length under 14 would wrap around, as the arithmetic is unsigned.
  path += std::wstring(length - path.size() - 4, L'x');
  return path + L".igs";
}

std::wstring shareAbsolute(std::size_t length) {
  // This prefix has 15 characters, so 259 takes 240 of filling and the smallest usable length is
  // 19.
  std::wstring path = L"\\\\server\\share\\";
  path += std::wstring(length - path.size() - 4, L'x');
  return path + L".igs";
}

TEST(LongPathTest, TheClassicLimitDecidesTheForm) {
  struct Case {
    const char* what;
    std::wstring name;
    std::wstring full;
    bool always;
    std::wstring expected;
  };
  const std::wstring name = L"part.igs";
  const Case cases[] = {
      {"259: the longest classic path", name, driveAbsolute(259), false, name},
      {"260: one past it", name, driveAbsolute(260), false,
       L"\\\\?\\" + driveAbsolute(260)},
      {"261", name, driveAbsolute(261), false, L"\\\\?\\" + driveAbsolute(261)},
      {"a relative name keeps its spelling when short", L"..\\models\\part.igs",
       L"C:\\work\\models\\part.igs", false, L"..\\models\\part.igs"},
      {"a short name in the long form on request", name, L"C:\\work\\part.igs",
       true, L"\\\\?\\C:\\work\\part.igs"},
      {"a share, short", L"\\\\server\\share\\a.igs",
       L"\\\\server\\share\\a.igs", false, L"\\\\server\\share\\a.igs"},
      {"a share at 259", name, shareAbsolute(259), false, name},
      {"a share at 260", name, shareAbsolute(260), false,
       L"\\\\?\\UNC\\" + shareAbsolute(260).substr(2)},
      {"a device stays a device", L"\\\\.\\NUL", L"\\\\.\\NUL", true,
       L"\\\\.\\NUL"},
      {"a device name's full path", L"NUL", L"\\\\.\\NUL", true, L"\\\\.\\NUL"},
      {"the literal form is taken as it is", L"\\\\?\\C:\\a\\..\\b.igs",
       L"C:\\b.igs", true, L"\\\\?\\C:\\a\\..\\b.igs"},
  };
  for (const Case& c : cases) {
    // Names the failing row, since the comparison below reports only true or false.
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(longPathForm(c.name, c.full, c.always) == c.expected);
  }
}

// A folder's entries are reached through the \\?\ form whatever the
// folder's own length: an entry can pass the limit where its folder does
// not.
TEST(LongPathTest, EntriesOfAFolderAlwaysTakeTheLongForm) {
  EXPECT_TRUE(entryPathPrefix(L"models", L"C:\\work\\models") ==
              L"\\\\?\\C:\\work\\models\\");
  // A separator that is already there is not doubled.
  EXPECT_TRUE(entryPathPrefix(L"models\\", L"C:\\work\\models\\") ==
              L"\\\\?\\C:\\work\\models\\");
  EXPECT_TRUE(entryPathPrefix(L"\\\\server\\share", L"\\\\server\\share") ==
              L"\\\\?\\UNC\\server\\share\\");
  // A literal name is used instead of the full path, but still gets its separator.
  EXPECT_TRUE(entryPathPrefix(L"\\\\?\\C:\\m", L"C:\\m") == L"\\\\?\\C:\\m\\");
}

}  // namespace
}  // namespace surfmend::platform
