// The installer's PATH editor under Windows (Wine here), on a registry key
// of the test's own: adding its folder and removing it again gives back
// the value byte for byte, its type included, whatever its length.

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/path_list.h"
#include "platform/user_registry_windows.h"
#include "platform/wide_path_windows.h"
#include "support/test_support.h"

namespace surfmend {
namespace {

using platform::UserString;

const std::wstring kFolder =
    L"C:\\Users\\ana\\AppData\\Local\\Programs\\surfmend";

// A PATH of exactly `length` characters, as users have them: system
// folders, an unexpanded variable, an empty element, many tools.
std::wstring pathOfLength(std::size_t length) {
  std::wstring path = L"%SystemRoot%\\system32;;C:\\Program Files\\Git\\cmd";
  for (int n = 0; path.size() < length; ++n) {
    path += L";C:\\Tools\\tool-" + std::to_wstring(n) + L"\\bin";
  }
  path.resize(length);
  return path;
}

// A key under HKEY_CURRENT_USER for this test alone, gone at its end.
class TestKey {
 public:
  TestKey()
      : name(L"Software\\surfmend-test-" +
             std::to_wstring(::GetCurrentProcessId()) + L"\\Environment") {}
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;
  ~TestKey() {
    ::RegDeleteTreeW(
        HKEY_CURRENT_USER,
        (L"Software\\surfmend-test-" + std::to_wstring(::GetCurrentProcessId()))
            .c_str());
    platform::deleteUserValue(L"Software\\surfmend\\PathCreated", name);
  }
  const std::wstring name;
};

int runTool(const std::string& command, const TestKey& key) {
  return testing_support::runProcess(
      {SURFMEND_PATH_TOOL, command, platform::utf8Of(kFolder),
       platform::utf8Of(key.name)},
      testing_support::tempPath(".path.out"),
      testing_support::tempPath(".path.err"));
}

UserString valueIn(const TestKey& key) {
  UserString value;
  EXPECT_TRUE(platform::readUserString(key.name, L"Path", value));
  return value;
}

TEST(PathToolTest, InstallReinstallUninstallGiveBackTheValue) {
  const TestKey key;
  struct Case {
    std::size_t length;
    bool present;
    bool expandable;
  };
  std::vector<Case> cases = {{0, false, false}};
  for (const std::size_t length : {0, 977, 1023, 1024, 2047, 8000, 32000}) {
    cases.push_back({length, true, false});
    cases.push_back({length, true, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) +
                 (c.present ? (c.expandable ? " REG_EXPAND_SZ" : " REG_SZ")
                            : " absent"));
    const UserString before{c.present, c.expandable, pathOfLength(c.length)};
    if (c.present) {
      ASSERT_TRUE(platform::writeUserString(key.name, L"Path", before));
    } else {
      ASSERT_TRUE(platform::deleteUserValue(key.name, L"Path"));
    }
    ASSERT_EQ(runTool("add", key), 0);
    ASSERT_EQ(runTool("add", key), 0);  // Installed again.
    const UserString installed = valueIn(key);
    EXPECT_TRUE(installed.exists);
    EXPECT_EQ(installed.expandable, c.present ? c.expandable : true);
    EXPECT_TRUE(installed.text == desktop::pathWith(before.text, kFolder));
    ASSERT_EQ(runTool("remove", key), 0);
    const UserString after = valueIn(key);
    EXPECT_EQ(after.exists, before.exists);
    if (before.exists) {
      EXPECT_EQ(after.expandable, before.expandable);
      EXPECT_TRUE(after.text == before.text) << "not the value before";
    }
  }
}

TEST(PathToolTest, WrongCommandsChangeNothing) {
  const TestKey key;
  const UserString before{true, true, L"C:\\a;;%HOME%"};
  ASSERT_TRUE(platform::writeUserString(key.name, L"Path", before));
  EXPECT_EQ(runTool("move", key), 2);
  EXPECT_EQ(
      testing_support::runProcess({SURFMEND_PATH_TOOL, "add", "C:\\a;C:\\b",
                                   platform::utf8Of(key.name)},
                                  testing_support::tempPath(".path.out"),
                                  testing_support::tempPath(".path.err")),
      2);
  EXPECT_TRUE(valueIn(key).text == before.text);
}

}  // namespace
}  // namespace surfmend
