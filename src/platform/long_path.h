#ifndef SURFMEND_PLATFORM_LONG_PATH_H_
#define SURFMEND_PLATFORM_LONG_PATH_H_

#include <cstddef>
#include <string>
#include <string_view>

// How a Windows path reaches the wide API whatever its length: the rule on
// its own, without the system, so that it can be tested on any platform.
namespace surfmend::platform {

// The classic limit, the terminating NUL included: a path of this many
// characters or more needs the \\?\ form.
inline constexpr std::size_t kClassicPathLimit = 260;

// What the wide API is given for `name`, whose absolute path is `full` (as
// GetFullPathNameW makes it). A full path that reaches the classic limit,
// or any when `always` is set, gets the \\?\ form, which has no limit on
// every Windows 10 whatever the registry says; that form is taken
// literally, so it is made from the absolute path (\\?\UNC\ for a share).
// Shorter names are passed as they are; device names (\\.\) and names
// already in the \\?\ form always are.
std::wstring longPathForm(std::wstring_view name, std::wstring_view full,
                          bool always = false);

// What the names of a folder's entries are added to: the folder `name`,
// whose absolute path is `full`, always in the \\?\ form (an entry's path
// can pass the classic limit where the folder's does not), ending in one
// separator.
std::wstring entryPathPrefix(std::wstring_view name, std::wstring_view full);

}  // namespace surfmend::platform

#endif  // SURFMEND_PLATFORM_LONG_PATH_H_
