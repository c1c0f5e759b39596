#ifndef SURFMEND_PLATFORM_HANDLES_WINDOWS_H_
#define SURFMEND_PLATFORM_HANDLES_WINDOWS_H_

#include <windows.h>

#include <string>

// Win32 handles under the C runtime's descriptors, for the Windows sources
// of the platform only.
namespace surfmend::platform {

HANDLE handleOf(int fd);
// A descriptor of the C runtime for `handle`, which it then owns; -1 (and
// the handle closed) when none can be made.
int adoptHandle(HANDLE handle, int flags);
// Whether the wide path names a folder.
bool isFolder(const std::wstring& path);

// Owns one handle and closes it when destroyed.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE owned = nullptr) : handle(owned) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() {
    if (valid()) ::CloseHandle(handle);
  }
  HANDLE get() const { return handle; }
  bool valid() const {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
  }
  void reset(HANDLE owned = nullptr) {
    if (valid()) ::CloseHandle(handle);
    handle = owned;
  }
  HANDLE release() {
    const HANDLE released = handle;
    handle = nullptr;
    return released;
  }

 private:
  HANDLE handle;
};

}  // namespace surfmend::platform

#endif  // SURFMEND_PLATFORM_HANDLES_WINDOWS_H_
