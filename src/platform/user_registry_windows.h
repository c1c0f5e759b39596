#ifndef SURFMEND_PLATFORM_USER_REGISTRY_WINDOWS_H_
#define SURFMEND_PLATFORM_USER_REGISTRY_WINDOWS_H_

#include <string>

// String values of the current user's registry (HKEY_CURRENT_USER), read
// and written whole whatever their length, their type kept: for the
// installer's PATH editor. Windows only.
namespace surfmend::platform {

struct UserString {
  bool exists = false;
  bool expandable = false;  // REG_EXPAND_SZ rather than REG_SZ.
  std::wstring text;
};

// False when the value exists but cannot be read as a string; an absent
// value is read as one that does not exist.
bool readUserString(const std::wstring& key, const std::wstring& name,
                    UserString& value);
// Writes `value` with its type, creating the key where needed.
bool writeUserString(const std::wstring& key, const std::wstring& name,
                     const UserString& value);
// True also when there was none.
bool deleteUserValue(const std::wstring& key, const std::wstring& name);

// A small number of the user's own, 0 when there is none.
unsigned long readUserNumber(const std::wstring& key, const std::wstring& name);
bool writeUserNumber(const std::wstring& key, const std::wstring& name,
                     unsigned long number);

// Every open program that reads the environment learns that it changed.
void announceEnvironmentChange();

}  // namespace surfmend::platform

#endif  // SURFMEND_PLATFORM_USER_REGISTRY_WINDOWS_H_
