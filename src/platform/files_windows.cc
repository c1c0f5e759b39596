// The Windows side of files.h: Win32 under descriptors of the C runtime,
// always in binary mode. Names come in UTF-8 (the application manifest sets
// the process code page to UTF-8, Windows 10 1903 or later) and go to the
// wide API, so that no path is held to the classic length limit.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/handles_windows.h"
#include "platform/long_path.h"
#include "platform/wide_path_windows.h"

namespace surfmend::platform {

HANDLE handleOf(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

int adoptHandle(HANDLE handle, int flags) {
  if (handle == INVALID_HANDLE_VALUE) return -1;
  const int fd =
      ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags);
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

std::wstring fullPathOf(const std::wstring& wide) {
  const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::wstring full(needed, L'\0');
  const DWORD got =
      ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (got == 0 || got >= needed) return {};
  full.resize(got);
  return full;
}

bool isFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring systemPath(std::wstring wide, bool always) {
  if (wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) return wide;
  const std::wstring full = fullPathOf(wide);
  if (full.empty()) return wide;
  return longPathForm(wide, full, always);
}

std::wstring wideOf(std::string_view text) {
  const int length = static_cast<int>(text.size());
  std::wstring wide(static_cast<std::size_t>(::MultiByteToWideChar(
                        CP_UTF8, 0, text.data(), length, nullptr, 0)),
                    L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(),
                        static_cast<int>(wide.size()));
  return wide;
}

std::wstring systemPath(const char* name, bool always) {
  return systemPath(wideOf(name), always);
}

std::string utf8Of(std::wstring_view wide) {
  const int length = static_cast<int>(wide.size());
  std::string text(
      static_cast<std::size_t>(::WideCharToMultiByte(
          CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr)),
      '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(),
                        static_cast<int>(text.size()), nullptr, nullptr);
  return text;
}

namespace {

FileKind kindOf(HANDLE handle) {
  switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK: {
      BY_HANDLE_FILE_INFORMATION information{};
      if (::GetFileInformationByHandle(handle, &information) &&
          (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return FileKind::kDirectory;
      }
      return FileKind::kRegular;
    }
    case FILE_TYPE_CHAR:
      return FileKind::kCharacterDevice;
    case FILE_TYPE_PIPE:
      return FileKind::kPipe;
    default:
      return FileKind::kOther;
  }
}

bool identifyHandle(HANDLE handle, FileIdentity& identity) {
  if (handle == INVALID_HANDLE_VALUE) return false;
  identity = {};
  identity.kind = kindOf(handle);
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(handle, &information)) {
    identity.volume = information.dwVolumeSerialNumber;
    identity.index =
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
        information.nFileIndexLow;
    identity.size =
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) |
        information.nFileSizeLow;
    // In units of 100 ns.
    identity.modified = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime)
         << 32) |
        information.ftLastWriteTime.dwLowDateTime);
    FILE_BASIC_INFO basic{};
    if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic,
                                       sizeof basic)) {
      identity.changed = basic.ChangeTime.QuadPart;
      identity.born = basic.CreationTime.QuadPart;
    }
  } else {
    // Devices and pipes have no file index: the handle's object stands in,
    // so that only the same object compares equal.
    identity.volume = ~std::uint64_t{0};
    identity.index = reinterpret_cast<std::uintptr_t>(handle);
  }
  return true;
}

// Reads and writes move at most this much at once: the Win32 counts are
// 32 bits wide.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

DWORD chunk(std::size_t count) {
  return static_cast<DWORD>(count < kMaxChunk ? count : kMaxChunk);
}

OVERLAPPED at(std::int64_t offset) {
  OVERLAPPED overlapped{};
  const auto position = static_cast<std::uint64_t>(offset);
  overlapped.Offset = static_cast<DWORD>(position & 0xFFFFFFFFU);
  overlapped.OffsetHigh = static_cast<DWORD>(position >> 32);
  return overlapped;
}

}  // namespace

int openForReading(const char* name) {
  // Directories open too (with backup semantics), so that reading one fails
  // as a read, as it does on POSIX.
  const HANDLE handle = ::CreateFileW(
      systemPath(name).c_str(), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  return adoptHandle(handle, _O_RDONLY | _O_BINARY);
}

int openStoredForReading(const char* name) {
  const int fd = openForReading(name);
  if (fd >= 0 && ::GetFileType(handleOf(fd)) != FILE_TYPE_DISK) {
    ::_close(fd);
    return -1;
  }
  return fd;
}

int openForWriting(const char* name) {
  const HANDLE handle =
      ::CreateFileW(systemPath(name).c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return adoptHandle(handle, _O_WRONLY | _O_BINARY);
}

std::int64_t readSome(int fd, char* data, std::size_t count) {
  DWORD got = 0;
  if (::ReadFile(handleOf(fd), data, chunk(count), &got, nullptr)) return got;
  // The writing end of a pipe closed: the end of the input.
  return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

std::int64_t writeSome(int fd, const char* data, std::size_t count) {
  DWORD written = 0;
  if (!::WriteFile(handleOf(fd), data, chunk(count), &written, nullptr)) {
    return -1;
  }
  return written;
}

std::int64_t readAt(int fd, char* data, std::size_t count,
                    std::int64_t offset) {
  OVERLAPPED overlapped = at(offset);
  DWORD got = 0;
  if (::ReadFile(handleOf(fd), data, chunk(count), &got, &overlapped)) {
    return got;
  }
  return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

std::int64_t writeAt(int fd, const char* data, std::size_t count,
                     std::int64_t offset) {
  OVERLAPPED overlapped = at(offset);
  DWORD written = 0;
  if (!::WriteFile(handleOf(fd), data, chunk(count), &written, &overlapped)) {
    return -1;
  }
  return written;
}

bool truncateToEmpty(int fd) {
  const HANDLE handle = handleOf(fd);
  LARGE_INTEGER start{};
  return ::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) &&
         ::SetEndOfFile(handle);
}

bool closeFile(int fd) { return ::_close(fd) == 0; }

int duplicate(int fd) { return ::_dup(fd); }

namespace {

std::wstring withSeparator(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  return folder;
}

// The user's own temporary folder, as the system sets TEMP for each
// session, whatever this process's environment says. Asked for as REG_SZ,
// a REG_EXPAND_SZ value comes back expanded.
std::wstring defaultTemporaryFolder() {
  DWORD bytes = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, L"Environment", L"TEMP", RRF_RT_REG_SZ,
                     nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
    return {};
  }
  std::wstring folder(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(folder.size() * sizeof(wchar_t));
  if (::RegGetValueW(HKEY_CURRENT_USER, L"Environment", L"TEMP", RRF_RT_REG_SZ,
                     nullptr, folder.data(), &bytes) != ERROR_SUCCESS) {
    return {};
  }
  folder.resize(std::wcslen(folder.c_str()));
  return withSeparator(folder);
}

// The folder that GetTempPathW names (from TMP, TEMP or USERPROFILE), when
// it is one; else the user's default, as /tmp is on POSIX. A folder that
// exists but takes no file stays an error.
std::wstring scratchFolder() {
  std::wstring folder(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD length =
        ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0) break;
    if (length < folder.size()) {
      folder.resize(length);
      if (isFolder(folder)) return folder;
      break;
    }
    folder.assign(length + 1, L'\0');
  }
  return defaultTemporaryFolder();
}

}  // namespace

// A name of our own in the scratch folder, created new, shared with no one,
// and deleted by the system when its last handle closes, however the
// process ends.
int createScratchFile() {
  const std::wstring folder = scratchFolder();
  if (folder.empty()) return -1;
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[64] = {};
    std::swprintf(name, 64, L"surfmend-%lu-%llu-%u.tmp",
                  static_cast<unsigned long>(::GetCurrentProcessId()),
                  static_cast<unsigned long long>(::GetTickCount64()),
                  counter.fetch_add(1));
    const std::wstring path = systemPath(folder + name);
    const HANDLE handle = ::CreateFileW(
        path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      return adoptHandle(handle, _O_RDWR | _O_BINARY);
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) return -1;
  }
  return -1;
}

bool identifyPath(const char* name, FileIdentity& identity) {
  const HANDLE handle = ::CreateFileW(
      systemPath(name).c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool identified = identifyHandle(handle, identity);
  ::CloseHandle(handle);
  return identified;
}

bool makeFolder(const char* name) {
  const std::wstring path = systemPath(name);
  if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool identifyFile(int fd, FileIdentity& identity) {
  return identifyHandle(handleOf(fd), identity);
}

std::string_view lineEnd() { return "\r\n"; }

}  // namespace surfmend::platform
