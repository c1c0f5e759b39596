// surfmend-path: the installer's editor of the user's PATH.
//   surfmend-path add FOLDER [KEY]     FOLDER becomes PATH's last element
//   surfmend-path remove FOLDER [KEY]  every element naming FOLDER goes
// KEY, under HKEY_CURRENT_USER, holds the value Path (default:
// Environment; another key for tests). Nothing but FOLDER's own elements
// changes: the value is read whatever its length, keeps its type, and
// every other element stays as it was. When the value cannot be read or
// written, nothing is changed, and the status is 1 with a message.
// Status 2: the command was wrong.

#include <cstdio>
#include <string>
#include <string_view>

#include "desktop/path_list.h"
#include "platform/user_registry_windows.h"
#include "platform/wide_path_windows.h"

namespace {

using surfmend::platform::UserString;

constexpr wchar_t kValueName[] = L"Path";
// Where add remembers that the value was not there before it, so that
// remove takes away a value that add made, rather than leave it empty.
constexpr wchar_t kMemoryKey[] = L"Software\\surfmend\\PathCreated";

constexpr wchar_t kEnvironmentKey[] = L"Environment";

// Open programs learn of a change to the environment; another key (a
// test's) changes none.
void announceChange(const std::wstring& key) {
  if (key == kEnvironmentKey) surfmend::platform::announceEnvironmentChange();
}

int failed(const char* what) {
  std::fprintf(stderr, "surfmend-path: %s the user's PATH; nothing changed\n",
               what);
  return 1;
}

int add(const std::wstring& key, const std::wstring& folder) {
  UserString path;
  if (!surfmend::platform::readUserString(key, kValueName, path)) {
    return failed("cannot read");
  }
  const std::wstring added = surfmend::desktop::pathWith(path.text, folder);
  if (path.exists && added == path.text) return 0;
  if (!path.exists) {
    path.expandable = true;  // As Windows makes it.
    if (!surfmend::platform::writeUserNumber(kMemoryKey, key, 1)) {
      return failed("cannot remember the state of");
    }
  }
  path.text = added;
  if (!surfmend::platform::writeUserString(key, kValueName, path)) {
    return failed("cannot write");
  }
  announceChange(key);
  return 0;
}

int remove(const std::wstring& key, const std::wstring& folder) {
  UserString path;
  if (!surfmend::platform::readUserString(key, kValueName, path)) {
    return failed("cannot read");
  }
  const bool madeByAdd = surfmend::platform::readUserNumber(kMemoryKey, key);
  if (!path.exists) {
    surfmend::platform::deleteUserValue(kMemoryKey, key);
    return 0;
  }
  const std::wstring removed =
      surfmend::desktop::pathWithout(path.text, folder);
  if (removed == path.text) return 0;
  path.text = removed;
  const bool written =
      removed.empty() && madeByAdd
          ? surfmend::platform::deleteUserValue(key, kValueName)
          : surfmend::platform::writeUserString(key, kValueName, path);
  if (!written) return failed("cannot write");
  surfmend::platform::deleteUserValue(kMemoryKey, key);
  announceChange(key);
  return 0;
}

}  // namespace

// The names arrive in UTF-8: the application manifest sets the code page.
int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fputs("Usage: surfmend-path add|remove FOLDER [KEY]\n", stderr);
    return 2;
  }
  const std::string_view command = argv[1];
  const std::wstring folder = surfmend::platform::wideOf(argv[2]);
  const std::wstring key =
      argc == 4 ? surfmend::platform::wideOf(argv[3]) : kEnvironmentKey;
  if (folder.empty() || folder.find(L';') != std::wstring::npos) {
    std::fputs("surfmend-path: FOLDER must be one folder\n", stderr);
    return 2;
  }
  if (command == "add") return add(key, folder);
  if (command == "remove") return remove(key, folder);
  std::fputs("Usage: surfmend-path add|remove FOLDER [KEY]\n", stderr);
  return 2;
}
