// The Windows side of platform.h: Win32 under descriptors of the C runtime,
// always in binary mode. Narrow names are UTF-8: the application manifest
// sets the process code page to UTF-8 (Windows 10 1903 or later).

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

#include "io/platform.h"

namespace surfmend::platform {
namespace {

HANDLE handleOf(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// A descriptor of the C runtime for `handle`, which it then owns; -1 (and
// the handle closed) when none can be made.
int adoptHandle(HANDLE handle, int flags) {
  if (handle == INVALID_HANDLE_VALUE) return -1;
  const int fd =
      ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags);
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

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

std::atomic<void (*)()> interruptHandler{nullptr};

BOOL WINAPI handleConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  if (void (*const handler)() = interruptHandler.load()) handler();
  // The run ends here, as the interruption would end it; ExitProcess stops
  // the main thread before it can write another byte.
  ::ExitProcess(event == CTRL_C_EVENT ? STATUS_CONTROL_C_EXIT : 1);
}

}  // namespace

int openForReading(const char* name) {
  // Directories open too (with backup semantics), so that reading one fails
  // as a read, as it does on POSIX.
  const HANDLE handle = ::CreateFileA(
      name, GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  return adoptHandle(handle, _O_RDONLY | _O_BINARY);
}

int openForWriting(const char* name) {
  const HANDLE handle =
      ::CreateFileA(name, GENERIC_WRITE,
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

// A name of our own in the temporary folder (GetTempPathW follows TMP,
// TEMP and USERPROFILE), created new, shared with no one, and deleted by
// the system when its last handle closes, however the process ends.
int createScratchFile() {
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return -1;
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[64] = {};
    std::swprintf(name, 64, L"surfmend-%lu-%llu-%u.tmp",
                  static_cast<unsigned long>(::GetCurrentProcessId()),
                  static_cast<unsigned long long>(::GetTickCount64()),
                  counter.fetch_add(1));
    const std::wstring path = std::wstring(folder) + name;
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
  const HANDLE handle = ::CreateFileA(
      name, FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool identified = identifyHandle(handle, identity);
  ::CloseHandle(handle);
  return identified;
}

bool identifyFile(int fd, FileIdentity& identity) {
  return identifyHandle(handleOf(fd), identity);
}

void prepareStandardStreams() {
  const struct {
    std::FILE* stream;
    const char* mode;
  } streams[] = {{stdin, "r"}, {stdout, "w"}, {stderr, "w"}};
  for (const auto& each : streams) {
    const int fd = ::_fileno(each.stream);
    if (fd >= 0 && handleOf(fd) != INVALID_HANDLE_VALUE) continue;
    static_cast<void>(std::freopen("NUL", each.mode, each.stream));
  }
  // A console makes the runtime write standard output unbuffered, one
  // call per character: buffered as on POSIX, a run with many repair lines
  // is four times faster. Standard error stays unbuffered.
  std::setvbuf(stdout, nullptr, _IOFBF, 4096);
}

void letFailedWritesFail() {}

void onInterrupt(void (*handler)()) {
  interruptHandler.store(handler);
  ::SetConsoleCtrlHandler(handleConsoleEvent, TRUE);
}

std::string_view lineEnd() { return "\r\n"; }

}  // namespace surfmend::platform
