#ifndef SURFMEND_IO_WIDE_PATH_WINDOWS_H_
#define SURFMEND_IO_WIDE_PATH_WINDOWS_H_

#include <string>
#include <string_view>

// Names between the tool's UTF-8 and the wide Win32 API, for the Windows
// sources of the plumbing only.
namespace surfmend::platform {

// `name` as the wide API takes it. A path too long for the classic limit
// of MAX_PATH characters gets the \\?\ form, which has none, on every
// Windows 10 whatever the registry says; that form is taken literally, so
// it is made from the absolute path. Shorter names, device names and names
// already in that form are passed as they are.
std::wstring systemPath(std::wstring wide);
std::wstring systemPath(const char* name);

// UTF-8 text as UTF-16, as it is, with no change to make it a path.
std::wstring wideOf(std::string_view text);

// UTF-16 text as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8Of(std::wstring_view wide);

}  // namespace surfmend::platform

#endif  // SURFMEND_IO_WIDE_PATH_WINDOWS_H_
