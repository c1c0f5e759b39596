#ifndef SURFMEND_PLATFORM_HANDLES_WINDOWS_H_
#define SURFMEND_PLATFORM_HANDLES_WINDOWS_H_

#include <windows.h>

// Win32 handles under the C runtime's descriptors, for the Windows sources
// of the platform only.
namespace surfmend::platform {

HANDLE handleOf(int fd);
// A descriptor of the C runtime for `handle`, which it then owns; -1 (and
// the handle closed) when none can be made.
int adoptHandle(HANDLE handle, int flags);

}  // namespace surfmend::platform

#endif  // SURFMEND_PLATFORM_HANDLES_WINDOWS_H_
