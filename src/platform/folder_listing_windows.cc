/*
 * Lists a folder through a Win32 find search, turning each UTF-16 name into UTF-8 and deriving its
 * kind from the attributes the search returns. Only a reparse point that is not a folder costs an
 * extra open, to see where it leads. One path prefix serves both the search pattern and those
 * opens, and a guard object closes the search on every return.
 */
#include <windows.h>

#include <string>

#include "platform/folder_listing.h"
#include "platform/long_path.h"
#include "platform/wide_path_windows.h"

namespace surfmend {
namespace {

// Closes the search when the listing ends.
class FolderSearch {
 public:
  // The basic level leaves out the short 8.3 names, which nothing here reads.
  FolderSearch(const std::wstring& pattern, WIN32_FIND_DATAW& first)
      : search(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &first,
                                  FindExSearchNameMatch, nullptr,
                                  FIND_FIRST_EX_LARGE_FETCH)) {}
  FolderSearch(const FolderSearch&) = delete;
  FolderSearch& operator=(const FolderSearch&) = delete;
  ~FolderSearch() {
    if (search != INVALID_HANDLE_VALUE) ::FindClose(search);
  }
  HANDLE get() const { return search; }

 private:
  HANDLE search;
};

bool isDotOrDotDot(const wchar_t* name) {
  return std::wstring_view(name) == L"." || std::wstring_view(name) == L"..";
}

// A symbolic link or junction to a folder is never followed; a link to a
// file counts as a file when it leads to one.
EntryKind kindOf(const std::wstring& path, DWORD attributes) {
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return folder ? EntryKind::kFolder : EntryKind::kFile;
  }
  if (folder) return EntryKind::kOther;
  // Without FILE_FLAG_OPEN_REPARSE_POINT the open goes through the link to its target. An access
  // of 0 is enough to query attributes and asks for no right to read the data, and backup
  // semantics let a target that is a folder open too, to be told apart below.
  const HANDLE target = ::CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (target == INVALID_HANDLE_VALUE) {
    // Read at once, before another call can replace the error.
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                   error == ERROR_CANT_RESOLVE_FILENAME
               ? EntryKind::kBroken
               : EntryKind::kOther;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = ::GetFileInformationByHandle(target, &information) != 0;
  ::CloseHandle(target);
  return known && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0
             ? EntryKind::kFile
             : EntryKind::kOther;
}

}  // namespace

bool listFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
  const std::wstring name = platform::wideOf(folder);
  const std::wstring base =
      platform::entryPathPrefix(name, platform::fullPathOf(name));
  WIN32_FIND_DATAW found{};
  const FolderSearch search(base + L"*", found);
  if (search.get() == INVALID_HANDLE_VALUE) {
    // An empty folder still holds "." and ".."; nothing found means none.
    return false;
  }
  // Opening the search has already filled in the first entry, so the body runs before the first
  // FindNextFileW. A `continue` still evaluates the loop condition and so moves on.
  do {
    if (isDotOrDotDot(found.cFileName)) continue;
    entries.push_back({platform::utf8Of(found.cFileName),
                       kindOf(base + found.cFileName, found.dwFileAttributes)});
  } while (::FindNextFileW(search.get(), &found));
  // The loop ends only when FindNextFileW fails, and this is the one error that means the listing
  // is complete.
  return ::GetLastError() == ERROR_NO_MORE_FILES;
}

char pathSeparator() { return '\\'; }

}  // namespace surfmend
