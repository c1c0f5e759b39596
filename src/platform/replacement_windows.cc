// The Windows side of replacement.h: the new file is marked for deletion
// from the start, so the system removes it however the process ends, until
// the rename that installs it clears the mark.

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/handles_windows.h"
#include "platform/hidden_name.h"
#include "platform/replacement.h"
#include "platform/this_process.h"
#include "platform/wide_path_windows.h"

namespace surfmend::platform {
namespace {

// The longest name of one component of a path, in UTF-16 units.
constexpr std::size_t kLongestName = 255;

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

// 64 bits that no other run picks at the same moment; CREATE_NEW settles
// any clash.
std::uint64_t randomBits(unsigned attempt) {
  LARGE_INTEGER counter{};
  ::QueryPerformanceCounter(&counter);
  std::uint64_t mixed =
      static_cast<std::uint64_t>(counter.QuadPart) * 6364136223846793005ULL;
  mixed ^= static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32 ^ attempt;
  return mixed ^ mixed >> 29;
}

std::wstring wideSuffix(unsigned attempt) {
  const std::string suffix = hiddenSuffix(randomBits(attempt));
  return {suffix.begin(), suffix.end()};
}

// Renames the open file over `target`. Another process that has the old
// output open for a moment (a second run opening it) refuses the rename
// only while it does.
bool renameOver(HANDLE handle, const std::wstring& target, bool& inUse) {
  inUse = false;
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
  // Still refused after a second: another program keeps it open.
  inUse = true;
  return false;
}

// The folder part of a full path, its separator included, and the name.
bool splitPath(const std::wstring& path, std::wstring& folder,
               std::wstring& name) {
  const std::size_t slash = path.rfind(L'\\');
  if (slash == std::wstring::npos || slash + 1 == path.size()) return false;
  folder = path.substr(0, slash + 1);
  name = path.substr(slash + 1);
  return true;
}

}  // namespace

Replacement::~Replacement() { discard(); }

struct Replacement::Steps {
  static bool makeFile(Replacement& r, const std::wstring& path, HANDLE old);
};

// Makes the new file, hidden, in the folder of `path`, marked for deletion
// at once: if the process dies before the mark is cleared, the system
// removes it. With `old`, the output, it must get the output's owner and
// access-control list, and takes its attributes.
bool Replacement::Steps::makeFile(Replacement& r, const std::wstring& path,
                                  HANDLE old) {
  std::wstring folder;
  std::wstring name;
  if (!splitPath(path, folder, name)) return false;
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    const std::wstring hidden =
        folder + hiddenName(name, wideSuffix(attempt), kLongestName);
    const HANDLE handle =
        ::CreateFileW(hidden.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return false;
    }
    if (!markForDeletion(handle, true)) {
      ::CloseHandle(handle);
      ::DeleteFileW(hidden.c_str());
      return false;
    }
    if (old != nullptr &&
        (!sameSecurity(old, handle) || !takeOverAttributes(old, handle))) {
      ::CloseHandle(handle);  // Deleted as it closes.
      return false;
    }
    r.file = UniqueFd(adoptHandle(handle, _O_WRONLY | _O_BINARY));
    if (!r.file.valid()) return false;
    r.finalPath = path;
    return true;
  }
  return false;
}

Replacement::Route Replacement::create(const char* name) {
  inUse = false;
  const std::wstring path = systemPath(name, true);
  OwnedHandle old(::CreateFileW(
      path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!old.valid()) {
    const DWORD error = ::GetLastError();
    // Something that cannot be looked at is left to the open in place.
    if (error != ERROR_FILE_NOT_FOUND) {
      return error == ERROR_PATH_NOT_FOUND ? Route::kRefused : Route::kInPlace;
    }
    std::wstring folder;
    std::wstring leaf;
    // A name the folder cannot hold would fail only at the end.
    if (!splitPath(path, folder, leaf) || leaf.size() > kLongestName ||
        !isFolder(folder) || !Steps::makeFile(*this, path, nullptr)) {
      return Route::kRefused;
    }
    return Route::kReplace;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileType(old.get()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(old.get(), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      information.nNumberOfLinks != 1) {
    return Route::kInPlace;
  }
  // An output that cannot be written is refused where it is, as before.
  const OwnedHandle writable(
      ::CreateFileW(path.c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!writable.valid()) return Route::kInPlace;
  const std::wstring final = finalPathOf(old.get());
  if (final.empty() || !Steps::makeFile(*this, final, old.get())) {
    return Route::kInPlace;
  }
  return Route::kReplace;
}

namespace {

// What stands at a path, not following a link there.
enum class Standing { kNothing, kFolder, kFile, kOther };

Standing standingAt(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? Standing::kNothing
               : Standing::kOther;
  }
  // A symbolic link or a junction is never gone through or written over.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Standing::kOther;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Standing::kFolder
                                                      : Standing::kFile;
}

}  // namespace

// By path, as Windows works: each folder below the mirror's is looked at
// before it is gone through, and made as needed. A file standing at the
// place is replaced by a new one, so that its other hard links keep their
// bytes.
Replacement::Route Replacement::createInMirror(const char* /*root*/,
                                               const char* relative,
                                               const char* name) {
  inUse = false;
  const std::size_t nameLength = std::strlen(name);
  for (const char* c = relative; *c != '\0'; ++c) {
    if (*c != '/' && *c != '\\') continue;
    const std::string folder(name, nameLength - std::strlen(c));
    const Standing standing = standingAt(systemPath(folder.c_str(), true));
    if (standing == Standing::kNothing) {
      if (!makeFolder(folder.c_str())) return Route::kRefused;
    } else if (standing != Standing::kFolder) {
      return Route::kRefused;
    }
  }
  const std::wstring path = systemPath(name, true);
  const Standing standing = standingAt(path);
  if (standing != Standing::kNothing && standing != Standing::kFile) {
    return Route::kRefused;
  }
  std::wstring folder;
  std::wstring leaf;
  if (!splitPath(path, folder, leaf) || leaf.size() > kLongestName ||
      !Steps::makeFile(*this, path, nullptr)) {
    return Route::kRefused;
  }
  return Route::kReplace;
}

bool Replacement::nameHoldsData() const {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return !finalPath.empty() &&
         ::GetFileAttributesExW(finalPath.c_str(), GetFileExInfoStandard,
                                &data) &&
         (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (data.nFileSizeHigh != 0 || data.nFileSizeLow != 0);
}

bool Replacement::install() {
  if (!file.valid()) return false;
  const HANDLE handle = handleOf(file.get());
  bool installed = false;
  {
    const InterruptionsHeld held;
    installed =
        markForDeletion(handle, false) && renameOver(handle, finalPath, inUse);
    // A replacement that did not take the name goes as it closes.
    if (!installed) static_cast<void>(markForDeletion(handle, true));
    installed = file.reset() && installed;
  }
  forget();
  return installed;
}

// Closing the new file deletes it, as it is marked.
void Replacement::discard() {
  file.reset();
  forget();
}

void Replacement::forget() { finalPath.clear(); }

// Marked for deletion from the start: nothing has a name to remove.
void Replacement::discardCurrent() {}

}  // namespace surfmend::platform
