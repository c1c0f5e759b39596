/*
 * Reads, writes and deletes string and number values under HKEY_CURRENT_USER. Each of these calls
 * opens its key through OpenKey, which closes it on return, so no handle outlives a call. Reads
 * open an existing key only, while writes and deletes create an absent one. Writing tells no other
 * program: announceEnvironmentChange is a separate call, to be made after the values are stored.
 */
#include "platform/user_registry_windows.h"

#include <windows.h>

#include <string>

namespace surfmend::platform {
namespace {

// Closes a registry key as it goes.
class OpenKey {
 public:
  OpenKey(const std::wstring& key, bool forWriting) {
    const LONG status =
        forWriting
            ? ::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0,
                                KEY_READ | KEY_WRITE, nullptr, &handle, nullptr)
            : ::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ,
                              &handle);
    if (status != ERROR_SUCCESS) handle = nullptr;
    // Tells a key that does not exist from one that cannot be opened, such as when access is
    // denied; handle is null in both cases.
    missing = status == ERROR_FILE_NOT_FOUND;
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  ~OpenKey() {
    if (handle != nullptr) ::RegCloseKey(handle);
  }
  HKEY get() const { return handle; }
  bool isMissing() const { return missing; }

 private:
  HKEY handle = nullptr;
  bool missing = false;
};

}  // namespace

// Returns true also when the key or the value does not exist, with `value` left as reset; false
// means that it could not be read or is not a string.
bool readUserString(const std::wstring& key, const std::wstring& name,
                    UserString& value) {
  value = {};
  const OpenKey open(key, false);
  if (open.get() == nullptr) return open.isMissing();
  // The size can change between the two calls: ask again until it holds.
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD type = 0;
    DWORD bytes = 0;
    LONG status = ::RegQueryValueExW(open.get(), name.c_str(), nullptr, &type,
                                     nullptr, &bytes);
    if (status == ERROR_FILE_NOT_FOUND) return true;
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
      return false;
    }
    // One unit more than reported, as a string may be stored without its NUL. "ab" stored with one
    // takes 6 bytes: 4 units are allocated, 6 bytes come back, the resize leaves 3 units and the
    // loop below drops the NUL.
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    status = ::RegQueryValueExW(open.get(), name.c_str(), nullptr, &type,
                                reinterpret_cast<BYTE*>(text.data()), &got);
    // The value grew after its size was asked for.
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
      return false;
    }
    text.resize(got / sizeof(wchar_t));
    // The terminating NUL the value was stored with, if any.
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    value.exists = true;
    value.expandable = type == REG_EXPAND_SZ;
    value.text = std::move(text);
    return true;
  }
  return false;
}

bool writeUserString(const std::wstring& key, const std::wstring& name,
                     const UserString& value) {
  const OpenKey open(key, true);
  if (open.get() == nullptr) return false;
  // The size counts the terminating NUL, in bytes: "ab" gives 6.
  const DWORD bytes =
      static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t));
  return ::RegSetValueExW(open.get(), name.c_str(), 0,
                          value.expandable ? REG_EXPAND_SZ : REG_SZ,
                          reinterpret_cast<const BYTE*>(value.text.c_str()),
                          bytes) == ERROR_SUCCESS;
}

bool deleteUserValue(const std::wstring& key, const std::wstring& name) {
  const OpenKey open(key, true);
  if (open.get() == nullptr) return false;
  const LONG status = ::RegDeleteValueW(open.get(), name.c_str());
  // A value that was already absent counts as deleted.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

// Gives 0 for a missing key or value, a failed read or another type, so a stored 0 looks the same
// as none.
unsigned long readUserNumber(const std::wstring& key,
                             const std::wstring& name) {
  const OpenKey open(key, false);
  if (open.get() == nullptr) return 0;
  DWORD type = 0;
  DWORD number = 0;
  DWORD bytes = sizeof number;
  if (::RegQueryValueExW(open.get(), name.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(&number),
                         &bytes) != ERROR_SUCCESS ||
      type != REG_DWORD) {
    return 0;
  }
  return number;
}

bool writeUserNumber(const std::wstring& key, const std::wstring& name,
                     unsigned long number) {
  const OpenKey open(key, true);
  if (open.get() == nullptr) return false;
  const DWORD value = number;
  return ::RegSetValueExW(open.get(), name.c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&value),
                          sizeof value) == ERROR_SUCCESS;
}

// Waits up to 5000 ms for each top-level window, skipping hung ones; the outcome is ignored.
void announceEnvironmentChange() {
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                        reinterpret_cast<LPARAM>(L"Environment"),
                        SMTO_ABORTIFHUNG, 5000, &result);
}

}  // namespace surfmend::platform
