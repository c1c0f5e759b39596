// The Windows side of platform.h: Win32 under descriptors of the C runtime,
// always in binary mode. Names come in UTF-8 (the application manifest sets
// the process code page to UTF-8, Windows 10 1903 or later) and go to the
// wide API, so that no path is held to the classic length limit.

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/platform.h"
#include "io/wide_path_windows.h"

namespace surfmend::platform {

std::wstring systemPath(std::wstring wide) {
  if (wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) return wide;
  const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  const DWORD got =
      ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (got == 0 || got >= needed) return wide;
  full.resize(got);
  if (full.size() < MAX_PATH) return wide;
  if (full.starts_with(L"\\\\.\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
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

std::wstring systemPath(const char* name) { return systemPath(wideOf(name)); }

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
// The thread that runs the tool, stopped before the handler empties or
// removes anything: the console calls the handler on a thread of its own.
HANDLE mainThread = nullptr;
// Held while a replacement takes the output's name, so that an
// interruption waits until the name leads to the old file or the new one.
SRWLOCK installLock = SRWLOCK_INIT;

void stopMainThread() {
  if (mainThread == nullptr ||
      ::SuspendThread(mainThread) == static_cast<DWORD>(-1)) {
    return;
  }
  // SuspendThread only asks; asking for the context waits until it holds.
  CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  static_cast<void>(::GetThreadContext(mainThread, &context));
}

// The console's output code page before the run, while the run has it set
// to UTF-8; 0 when the run changed nothing.
std::atomic<UINT> consoleCodePageBefore{0};
bool standardOutputIsConsole = false;

bool isConsole(std::FILE* stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(handleOf(::_fileno(stream)), &mode) != 0;
}

void restoreConsoleCodePage() {
  if (const UINT before = consoleCodePageBefore.exchange(0)) {
    ::SetConsoleOutputCP(before);
  }
}

// The console shows the bytes it is given in its output code page: set to
// UTF-8 for the run, names with accents or CJK characters show as they are.
void showUtf8OnConsole() {
  standardOutputIsConsole = isConsole(stdout);
  if (!standardOutputIsConsole && !isConsole(stderr)) return;
  const UINT before = ::GetConsoleOutputCP();
  if (before == 0 || before == CP_UTF8 || !::SetConsoleOutputCP(CP_UTF8)) {
    return;
  }
  consoleCodePageBefore.store(before);
  std::atexit(restoreConsoleCodePage);
}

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
  ::AcquireSRWLockExclusive(&installLock);
  stopMainThread();
  if (void (*const handler)() = interruptHandler.load()) handler();
  restoreConsoleCodePage();
  // The run ends here, as the interruption would end it, with the main
  // thread still stopped.
  ::ExitProcess(event == CTRL_C_EVENT ? STATUS_CONTROL_C_EXIT : 1);
}

struct LocalMemoryFree {
  void operator()(void* memory) const { ::LocalFree(memory); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalMemoryFree>;

// The owner and the access-control list of an open file.
struct Security {
  SecurityDescriptor descriptor;
  PSID owner = nullptr;
  PACL access = nullptr;
};

bool securityOf(HANDLE handle, Security& security) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(handle, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &security.owner, nullptr, &security.access, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  security.descriptor.reset(descriptor);
  return true;
}

bool sameAccessList(PACL left, PACL right) {
  if (left == nullptr || right == nullptr) return left == right;
  return left->AclSize == right->AclSize &&
         std::memcmp(left, right, left->AclSize) == 0;
}

// What the new file gets from its folder is what the old one had: the same
// owner and the same access-control list.
bool sameSecurity(HANDLE output, HANDLE replacement) {
  Security old;
  Security fresh;
  return securityOf(output, old) && securityOf(replacement, fresh) &&
         old.owner != nullptr && fresh.owner != nullptr &&
         ::EqualSid(old.owner, fresh.owner) &&
         sameAccessList(old.access, fresh.access);
}

// The attributes a user sets on a file by hand.
bool takeOverAttributes(HANDLE output, HANDLE replacement) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  FILE_BASIC_INFO old{};
  FILE_BASIC_INFO fresh{};
  if (!::GetFileInformationByHandleEx(output, FileBasicInfo, &old,
                                      sizeof old) ||
      !::GetFileInformationByHandleEx(replacement, FileBasicInfo, &fresh,
                                      sizeof fresh)) {
    return false;
  }
  if ((old.FileAttributes & kKept) == 0) return true;
  FILE_BASIC_INFO wanted{};
  wanted.FileAttributes =
      (fresh.FileAttributes & ~kKept) | (old.FileAttributes & kKept);
  return ::SetFileInformationByHandle(replacement, FileBasicInfo, &wanted,
                                      sizeof wanted) != 0;
}

bool markForDeletion(HANDLE handle, bool deleted) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// The path of the file an open handle is, with its links resolved.
std::wstring finalPathOf(HANDLE handle) {
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  const DWORD needed = ::GetFinalPathNameByHandleW(handle, nullptr, 0, flags);
  if (needed == 0) return {};
  std::wstring path(needed, L'\0');
  const DWORD length =
      ::GetFinalPathNameByHandleW(handle, path.data(), needed, flags);
  if (length == 0 || length >= needed) return {};
  path.resize(length);
  return path;
}

// The full path the replacement takes in the end.
std::wstring replacedPath;

// Eight characters that no other run picks at the same moment; CREATE_NEW
// settles any clash.
std::wstring randomSuffix(unsigned attempt) {
  LARGE_INTEGER counter{};
  ::QueryPerformanceCounter(&counter);
  unsigned long long mixed =
      (static_cast<unsigned long long>(counter.QuadPart) *
       6364136223846793005ULL) ^
      (static_cast<unsigned long long>(::GetCurrentProcessId()) << 32) ^
      attempt;
  constexpr wchar_t kAlphabet[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::wstring suffix;
  for (int i = 0; i < 8; ++i) {
    suffix += kAlphabet[mixed % 36];
    mixed = mixed / 36 ^ (mixed << 23);
  }
  return suffix;
}

// Renames the open file over `target`. Another process that has the old
// output open for a moment (a second run opening it) refuses the rename
// only while it does.
bool renameOver(HANDLE handle, const std::wstring& target) {
  const std::size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(rename->FileName, target.data(), nameBytes);
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (::SetFileInformationByHandle(handle, FileRenameInfo, buffer.data(),
                                     static_cast<DWORD>(buffer.size()))) {
      return true;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
      return false;
    }
    ::Sleep(25);
  }
  return false;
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

namespace {

bool isFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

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

// The new file is created next to the file the output's handle is, marked
// for deletion at once: if the process dies before the mark is cleared,
// the system removes it.
int createReplacement(int output, const char* /*name*/) {
  const HANDLE old = handleOf(output);
  BY_HANDLE_FILE_INFORMATION information{};
  if (old == INVALID_HANDLE_VALUE || ::GetFileType(old) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(old, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      information.nNumberOfLinks != 1) {
    return -1;
  }
  const std::wstring path = finalPathOf(old);
  const std::size_t slash = path.rfind(L'\\');
  if (slash == std::wstring::npos || slash + 1 == path.size()) return -1;
  const std::wstring folder = path.substr(0, slash + 1);
  const std::wstring name = path.substr(slash + 1);
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    const std::wstring hidden =
        folder + L"." + name + L"." + randomSuffix(attempt);
    const HANDLE handle =
        ::CreateFileW(hidden.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return -1;
    }
    if (!markForDeletion(handle, true)) {
      ::CloseHandle(handle);
      ::DeleteFileW(hidden.c_str());
      return -1;
    }
    if (!sameSecurity(old, handle) || !takeOverAttributes(old, handle)) {
      ::CloseHandle(handle);  // Deleted as it closes.
      return -1;
    }
    replacedPath = path;
    return adoptHandle(handle, _O_WRONLY | _O_BINARY);
  }
  return -1;
}

bool installReplacement(int fd) {
  const HANDLE handle = handleOf(fd);
  ::AcquireSRWLockExclusive(&installLock);
  const bool installed =
      markForDeletion(handle, false) && renameOver(handle, replacedPath);
  // A replacement that did not take the name goes as it closes.
  if (!installed) static_cast<void>(markForDeletion(handle, true));
  const bool closed = ::_close(fd) == 0;
  ::ReleaseSRWLockExclusive(&installLock);
  return installed && closed;
}

// Marked for deletion from the start: the system removes it as its handle
// closes, however the process ends.
void discardReplacement() {}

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
  showUtf8OnConsole();
}

bool progressNeedsFlush() { return standardOutputIsConsole; }

void letFailedWritesFail() {}

void onInterrupt(void (*handler)()) {
  interruptHandler.store(handler);
  if (mainThread == nullptr) {
    static_cast<void>(::DuplicateHandle(
        ::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
        &mainThread, THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, 0));
  }
  ::SetConsoleCtrlHandler(handleConsoleEvent, TRUE);
}

std::string_view lineEnd() { return "\r\n"; }

}  // namespace surfmend::platform
