#ifndef SURFMEND_PLATFORM_OPEN_PATH_POSIX_H_
#define SURFMEND_PLATFORM_OPEN_PATH_POSIX_H_

#include <sys/types.h>

// For the POSIX sources of the platform only.
namespace surfmend::platform {

// open(2) for a path of any length: one longer than the system takes in
// one call (PATH_MAX) is opened a stretch of folders at a time, each
// relative to the one before, as a walk down a deep tree reaches it.
int openPath(const char* name, int flags, mode_t mode = 0);

}  // namespace surfmend::platform

#endif  // SURFMEND_PLATFORM_OPEN_PATH_POSIX_H_
