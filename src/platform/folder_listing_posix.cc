/*
 * Lists a folder through a directory stream, naming each entry and sorting it into a kind. The
 * descriptor comes from openPath, the stream takes it over, and the same descriptor then serves to
 * look up entries by name alone. The stream must therefore stay open until the last entry is
 * classified, which the guard object's lifetime ensures.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/folder_listing.h"
#include "platform/open_path_posix.h"

namespace surfmend {
namespace {

// Closes the folder stream when the listing ends.
class FolderStream {
 public:
  // A folder deeper than PATH_MAX is opened relative to the ones above.
  explicit FolderStream(const std::string& folder) {
    const int fd =
        platform::openPath(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    stream = ::fdopendir(fd);
    // On success the stream owns the descriptor and closedir closes both; after a failure it is
    // still ours to close.
    if (stream == nullptr) ::close(fd);
  }
  FolderStream(const FolderStream&) = delete;
  FolderStream& operator=(const FolderStream&) = delete;
  ~FolderStream() {
    if (stream != nullptr) ::closedir(stream);
  }
  DIR* get() const { return stream; }

 private:
  DIR* stream = nullptr;
};

bool isDotOrDotDot(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Looks at the entry itself first: a link is a file only when what it leads
// to is one.
EntryKind kindOf(int folder, const dirent& entry) {
  // The type readdir reports saves a stat call; links, and entries whose type the file system
  // leaves unknown, need the lookups below.
  if (entry.d_type == DT_REG) return EntryKind::kFile;
  if (entry.d_type == DT_DIR) return EntryKind::kFolder;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) {
    return EntryKind::kOther;
  }
  struct stat status {};
  if (::fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return EntryKind::kOther;
  }
  if (S_ISREG(status.st_mode)) return EntryKind::kFile;
  if (S_ISDIR(status.st_mode)) return EntryKind::kFolder;
  if (!S_ISLNK(status.st_mode)) return EntryKind::kOther;
  // Flags of 0 follow the link this time, so a failure here concerns its target.
  if (::fstatat(folder, entry.d_name, &status, 0) != 0) {
    return errno == ENOENT || errno == ELOOP || errno == ENOTDIR
               ? EntryKind::kBroken
               : EntryKind::kOther;
  }
  return S_ISREG(status.st_mode) ? EntryKind::kFile : EntryKind::kOther;
}

}  // namespace

bool listFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
  const FolderStream stream(folder);
  if (stream.get() == nullptr) return false;
  const int descriptor = ::dirfd(stream.get());
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared each round because kindOf may have set it for the previous entry.
    errno = 0;
    const dirent* const entry = ::readdir(stream.get());
    if (entry == nullptr) return errno == 0;
    if (isDotOrDotDot(entry->d_name)) continue;
    entries.push_back({entry->d_name, kindOf(descriptor, *entry)});
  }
}

char pathSeparator() { return '/'; }

}  // namespace surfmend
