#ifndef SURFMEND_PLATFORM_WIDE_PATH_WINDOWS_H_
#define SURFMEND_PLATFORM_WIDE_PATH_WINDOWS_H_

#include <string>
#include <string_view>

// Names between the tool's UTF-8 and the wide Win32 API, for the Windows
// sources of the plumbing only.
namespace surfmend::platform {

// `name` as the wide API takes it: the rule of longPathForm (long_path.h)
// on its absolute path. `always` asks for the \\?\ form whatever the
// length, for a folder whose entries' names are added to it.
std::wstring systemPath(std::wstring wide, bool always = false);
// The absolute path GetFullPathNameW makes of `wide`; empty when it fails.
std::wstring fullPathOf(const std::wstring& wide);
std::wstring systemPath(const char* name, bool always = false);

// UTF-8 text as UTF-16, as it is, with no change to make it a path.
std::wstring wideOf(std::string_view text);

// UTF-16 text as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8Of(std::wstring_view wide);

}  // namespace surfmend::platform

#endif  // SURFMEND_PLATFORM_WIDE_PATH_WINDOWS_H_
