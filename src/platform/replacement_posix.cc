#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <stdio.h>  // renameatx_np
#else
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/hidden_name.h"
#include "platform/replacement.h"
#include "platform/this_process.h"

#if defined(__APPLE__)
// Apple's forms of the attribute calls take options (and a position), and
// not every SDK ships their header.
extern "C" {
ssize_t listxattr(const char* path, char* names, size_t size, int options);
ssize_t flistxattr(int fd, char* names, size_t size, int options);
ssize_t getxattr(const char* path, const char* name, void* value, size_t size,
                 uint32_t position, int options);
ssize_t fgetxattr(int fd, const char* name, void* value, size_t size,
                  uint32_t position, int options);
}
#endif

namespace surfmend::platform {
namespace {

#if defined(__APPLE__)
ssize_t listAttributes(const char* path, int fd, char* names, size_t size) {
  return path != nullptr ? ::listxattr(path, names, size, 0)
                         : ::flistxattr(fd, names, size, 0);
}
ssize_t getAttribute(const char* path, int fd, const char* name, void* value,
                     size_t size) {
  return path != nullptr ? ::getxattr(path, name, value, size, 0, 0)
                         : ::fgetxattr(fd, name, value, size, 0, 0);
}
// The attributes that macOS puts on files by itself (com.apple.provenance,
// com.apple.quarantine, ...): the system gives the new file its own, as it
// gives a security label, so they differ without anything being lost.
bool systemAttribute(const std::string& name) {
  return name.rfind("com.apple.", 0) == 0;
}
#else
ssize_t listAttributes(const char* path, int fd, char* names, size_t size) {
  return path != nullptr ? ::listxattr(path, names, size)
                         : ::flistxattr(fd, names, size);
}
ssize_t getAttribute(const char* path, int fd, const char* name, void* value,
                     size_t size) {
  return path != nullptr ? ::getxattr(path, name, value, size)
                         : ::fgetxattr(fd, name, value, size);
}
bool systemAttribute(const std::string& /*name*/) { return false; }
#endif

// Swaps what two names in the folder `at` lead to, in one step.
bool swapNames(int at, const char* one, const char* other) {
#if defined(__APPLE__)
  return ::renameatx_np(at, one, at, other, RENAME_SWAP) == 0;
#else
  return ::renameat2(at, one, at, other, RENAME_EXCHANGE) == 0;
#endif
}

// The replacement being written, for the handler of an interruption: set
// before its hidden name can exist, cleared only after it is gone.
std::atomic<Replacement*> current{nullptr};
static_assert(std::atomic<Replacement*>::is_always_lock_free);

// 64 bits that no other run picks: from the kernel's generator, or from
// the clock and the process where it has none.
std::uint64_t randomBits() {
  std::uint64_t bits = 0;
#if defined(__APPLE__)
  if (getentropy(&bits, sizeof bits) == 0) return bits;
#else
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) ==
      static_cast<ssize_t>(sizeof bits)) {
    return bits;
  }
#endif
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  static unsigned counter = 0;
  return static_cast<std::uint64_t>(now.tv_nsec) * 6364136223846793005ULL ^
         static_cast<std::uint64_t>(now.tv_sec) << 20 ^
         static_cast<std::uint64_t>(getpid()) << 40 ^ ++counter;
}

// The name under /proc by which an open file can be linked in.
using ProcLink = std::array<char, 32>;
ProcLink procLinkOf(int fd) {
  ProcLink link{};
  std::snprintf(link.data(), link.size(), "/proc/self/fd/%d", fd);
  return link;
}

// The names of a file's extended attributes, none where the file system
// keeps none; false when they cannot be listed. `path` or `fd` names it.
bool attributeNames(const char* path, int fd, std::vector<std::string>& names) {
  const auto list = [&](char* data, std::size_t size) {
    return listAttributes(path, fd, data, size);
  };
  names.clear();
  const ssize_t size = list(nullptr, 0);
  if (size < 0) return errno == ENOTSUP;
  std::vector<char> text(static_cast<std::size_t>(size) + 1);
  const ssize_t got = list(text.data(), text.size() - 1);
  if (got < 0) return false;
  for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
    const std::string name(text.data() + at);
    at += name.size() + 1;
    if (!systemAttribute(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return true;
}

bool attributeValue(const char* path, int fd, const char* name,
                    std::string& value) {
  const auto get = [&](void* data, std::size_t size) {
    return getAttribute(path, fd, name, data, size);
  };
  const ssize_t size = get(nullptr, 0);
  if (size < 0) return false;
  value.assign(static_cast<std::size_t>(size), '\0');
  return get(value.data(), value.size()) == size;
}

// The new file has every extended attribute of the output, with the same
// value, and no other: its access-control list (which a folder's default
// ACL gives both), its security label. Anything that differs (a user's
// attributes, an ACL set by hand) would be lost by a replacement.
bool sameExtendedAttributes(const char* output, int replacement) {
  std::vector<std::string> oldNames;
  std::vector<std::string> newNames;
  if (!attributeNames(output, -1, oldNames) ||
      !attributeNames(nullptr, replacement, newNames) || oldNames != newNames) {
    return false;
  }
  std::string oldValue;
  std::string newValue;
  for (const std::string& name : oldNames) {
    if (!attributeValue(output, -1, name.c_str(), oldValue) ||
        !attributeValue(nullptr, replacement, name.c_str(), newValue) ||
        oldValue != newValue) {
      return false;
    }
  }
  return true;
}

// Whether the file at `at`/`name` is append-only or immutable: a folder
// so marked takes a new file but no rename or removal, a file so marked
// takes no rename over it.
bool refusesChange(int at, const char* name) {
#if defined(STATX_ATTR_APPEND) && defined(STATX_ATTR_IMMUTABLE)
  struct statx status {};
  if (::statx(at, name, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS, &status) !=
      0) {
    return false;
  }
  constexpr std::uint64_t kFrozen = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  return (status.stx_attributes & status.stx_attributes_mask & kFrozen) != 0;
#else
  static_cast<void>(at);
  static_cast<void>(name);
  return false;
#endif
}

// What the caller set on the old file, set on the new one: owner and group
// first, as a change of owner clears the set-user-ID bits.
bool takeOverOwnerAndMode(const struct stat& old, int replacement) {
  struct stat fresh {};
  if (::fstat(replacement, &fresh) != 0) return false;
  if ((fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) &&
      ::fchown(replacement, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  const mode_t bits = old.st_mode & 07777;
  // The system may drop a bit silently (set-group-ID outside the group).
  return ::fchmod(replacement, bits) == 0 &&
         ::fstat(replacement, &fresh) == 0 && (fresh.st_mode & 07777) == bits;
}

// The path that `name` leads to through its chain of symbolic links, link
// by link, whether or not the last one exists; false for a chain without
// end. `throughProc` tells whether a link leads into /proc, whose links
// (/dev/stdout, /proc/self/fd/1) stand for open files, pipes and sockets
// rather than for paths.
bool followLinks(const char* name, std::string& path, bool& throughProc) {
  constexpr int kMostLinks = 40;
  path = name;
  throughProc = path.starts_with("/proc/");
  for (int hop = 0; hop < kMostLinks; ++hop) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      return true;
    }
    std::string text(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    if (length <= 0 || static_cast<std::size_t>(length) == text.size()) {
      return false;
    }
    text.resize(static_cast<std::size_t>(length));
    if (text.front() != '/') {
      // Relative to the folder that holds the link.
      const std::size_t slash = path.rfind('/');
      path.resize(slash == std::string::npos ? 0 : slash + 1);
      path += text;
    } else {
      path = text;
    }
    throughProc = throughProc || path.starts_with("/proc/");
  }
  return false;
}

}  // namespace

// Private steps, defined here as members for their access to the state.
struct Replacement::Steps {
  // Opens `path`, a folder, for the calls that work in it.
  static bool openFolder(Replacement& r, const std::string& path) {
#ifdef O_PATH
    constexpr int kFolderAccess = O_PATH;
#else
    constexpr int kFolderAccess = O_RDONLY;
#endif
    r.folder =
        UniqueFd(::open(path.c_str(), kFolderAccess | O_DIRECTORY | O_CLOEXEC));
    return r.folder.valid();
  }

  // The folder and the last component of the file that `name` leads to;
  // `resolved` is its whole path.
  static bool locateExisting(Replacement& r, const char* name,
                             std::string& resolved) {
    const std::unique_ptr<char, decltype(&std::free)> path(
        ::realpath(name, nullptr), &std::free);
    if (path == nullptr) return false;
    resolved = path.get();
    const std::size_t slash = resolved.rfind('/');
    if (slash == std::string::npos || slash + 1 == resolved.size()) {
      return false;
    }
    r.finalName = resolved.substr(slash + 1);
    return openFolder(r, slash == 0 ? "/" : resolved.substr(0, slash));
  }

  // The folder that will hold `name`, which does not exist yet, and the
  // name it will have there.
  static bool locateNew(Replacement& r, const char* name) {
    const std::string path = name;
    const std::size_t slash = path.rfind('/');
    const std::string last =
        slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return false;
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                            : path.substr(0, slash);
    const std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(folder.c_str(), nullptr), &std::free);
    if (resolved == nullptr) return false;
    r.finalName = last;
    if (!openFolder(r, resolved.get())) return false;
    // A name the folder cannot hold would fail only at the end, after the
    // whole run.
    const long longest = ::fpathconf(r.folder.get(), _PC_NAME_MAX);
    return longest < 0 || last.size() <= static_cast<std::size_t>(longest);
  }

  // The output as the folder holds it: one regular file with one link, the
  // very file the descriptor has open.
  static bool isReplaceable(const Replacement& r, const struct stat& old) {
    struct stat named {};
    return S_ISREG(old.st_mode) && old.st_nlink == 1 &&
           ::fstatat(r.folder.get(), r.finalName.c_str(), &named,
                     AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == old.st_dev && named.st_ino == old.st_ino;
  }

  static void chooseHiddenName(Replacement& r) {
    const std::string hidden = platform::hiddenName(
        r.finalName, hiddenSuffix(randomBits()), r.hiddenName.size() - 1);
    std::memcpy(r.hiddenName.data(), hidden.c_str(), hidden.size() + 1);
  }

  // A new file in the folder without a name, where the file system makes
  // one and /proc lets it be linked in later.
  static int createUnnamed(Replacement& r, mode_t mode) {
#if defined(O_TMPFILE) && !defined(SURFMEND_NO_UNNAMED_FILES)
    const int fd =
        ::openat(r.folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    const ProcLink link = procLinkOf(fd);
    struct stat opened {};
    struct stat linked {};
    if (::fstat(fd, &opened) == 0 && ::stat(link.data(), &linked) == 0 &&
        opened.st_dev == linked.st_dev && opened.st_ino == linked.st_ino) {
      r.unnamed = true;
      return fd;
    }
    ::close(fd);
#endif
    static_cast<void>(r);
    static_cast<void>(mode);
    return -1;
  }

  static int createHidden(Replacement& r, mode_t mode) {
    for (int attempt = 0; attempt < 16; ++attempt) {
      const InterruptionsHeld held;
      chooseHiddenName(r);
      const int fd =
          ::openat(r.folder.get(), r.hiddenName.data(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd >= 0) {
        r.named = 1;
        return fd;
      }
      if (errno != EEXIST) return -1;
    }
    return -1;
  }

  // Gives the unnamed replacement, open as `fd`, a hidden name beside the
  // output.
  static bool linkIntoFolder(Replacement& r, int fd) {
    const ProcLink link = procLinkOf(fd);
    for (int attempt = 0; attempt < 16; ++attempt) {
      const InterruptionsHeld held;
      chooseHiddenName(r);
      if (::linkat(AT_FDCWD, link.data(), r.folder.get(), r.hiddenName.data(),
                   AT_SYMLINK_FOLLOW) == 0) {
        r.named = 1;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  // Gives the new file the output's name. Swapping the two names and then
  // removing the old file does what a rename over it does, but ext4 writes
  // back a file renamed over another at once (auto_da_alloc), which holds
  // a large run for as long as its write-back takes; a swap leaves the
  // write-back to its own time. Where names cannot be swapped, or the
  // output's name has gone, a rename does it.
  static bool takeFinalName(const Replacement& r) {
    const int at = r.folder.get();
    const char* const hidden = r.hiddenName.data();
    const char* const final = r.finalName.c_str();
    // The name is always where links lead, never a link: one that stands
    // there now was put there since, and is not replaced.
    struct stat standing {};
    if (::fstatat(at, final, &standing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(standing.st_mode)) {
      return false;
    }
    if (!swapNames(at, hidden, final)) {
      return ::renameat(at, hidden, at, final) == 0;
    }
    // The hidden name now holds what stood under the output's name.
    if (::unlinkat(at, hidden, 0) == 0) return true;
    // Something that cannot be removed as a file, which a rename would not
    // have replaced either: both names go back to what they held.
    static_cast<void>(swapNames(at, hidden, final));
    return false;
  }
};

Replacement::~Replacement() { discard(); }

Replacement::Route Replacement::create(const char* name) {
  current.store(this);
  inUse = false;
  std::string linked;
  bool throughProc = false;
  if (!followLinks(name, linked, throughProc)) {
    forget();
    return Route::kRefused;
  }
  // A link into /proc names an open file, a pipe or a socket, not a path
  // in a folder: nothing may take its place.
  if (throughProc) {
    forget();
    return Route::kInPlace;
  }
  struct stat old {};
  const bool exists = ::stat(name, &old) == 0;
  // An output that cannot be written is refused where it is, as before.
  if (exists && (!S_ISREG(old.st_mode) || old.st_nlink != 1 ||
                 ::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0 ||
                 refusesChange(AT_FDCWD, name))) {
    forget();
    return Route::kInPlace;
  }
  const Route fallback = exists ? Route::kInPlace : Route::kRefused;
  std::string resolved;
  // A link that leads nowhere: the new file is made where it leads, and
  // takes that name at the end; the link stays a link.
  if (!(exists ? Steps::locateExisting(*this, name, resolved)
               : Steps::locateNew(*this, linked.c_str())) ||
      (exists && !Steps::isReplaceable(*this, old))) {
    discard();
    return fallback;
  }
  if (refusesChange(folder.get(), ".")) {
    discard();
    return Route::kInPlace;
  }
  // A file made for no output gets what the old way's open() gave it.
  const mode_t mode = exists ? S_IRUSR | S_IWUSR : 0666;
  int fd = Steps::createUnnamed(*this, mode);
  if (fd < 0) fd = Steps::createHidden(*this, mode);
  file = UniqueFd(fd);
  if (file.valid() &&
      (!exists || (takeOverOwnerAndMode(old, fd) &&
                   sameExtendedAttributes(resolved.c_str(), fd)))) {
    return Route::kReplace;
  }
  discard();
  return fallback;
}

Replacement::Route Replacement::createInMirror(const char* root,
                                               const char* relative,
                                               const char* /*name*/) {
  current.store(this);
  inUse = false;
  if (!Steps::openFolder(*this, root)) {
    forget();
    return Route::kRefused;
  }
  // Folder by folder from the root, each opened where its parent is: a
  // link is never followed, and no path grows with the depth.
  std::string_view rest(relative);
  for (;;) {
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) break;
    const std::string part(rest.substr(0, slash));
    rest.remove_prefix(slash + 1);
    if (part.empty() || part == ".") continue;
    constexpr int kBelow = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = ::openat(folder.get(), part.c_str(), kBelow);
    if (next < 0 && errno == ENOENT &&
        (::mkdirat(folder.get(), part.c_str(), 0777) == 0 || errno == EEXIST)) {
      next = ::openat(folder.get(), part.c_str(), kBelow);
    }
    if (part == ".." || next < 0) {
      if (next >= 0) ::close(next);
      discard();
      return Route::kRefused;
    }
    folder = UniqueFd(next);
  }
  finalName = std::string(rest);
  if (finalName.empty() || finalName == "." || finalName == "..") {
    discard();
    return Route::kRefused;
  }
  struct stat old {};
  const bool exists = ::fstatat(folder.get(), finalName.c_str(), &old,
                                AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    discard();
    return Route::kRefused;
  }
  // An earlier copy of this file keeps what it was given; one with other
  // hard links is another file's too, and is left to them whole.
  const bool takeOver = exists && old.st_nlink == 1;
  const mode_t mode = takeOver ? S_IRUSR | S_IWUSR : 0666;
  int fd = Steps::createUnnamed(*this, mode);
  if (fd < 0) fd = Steps::createHidden(*this, mode);
  file = UniqueFd(fd);
  if (!file.valid()) {
    discard();
    return Route::kRefused;
  }
  // Where the owner cannot be given (another user's copy), the bits still
  // can: never left at the private mode the file was made with.
  if (takeOver && !takeOverOwnerAndMode(old, fd)) {
    static_cast<void>(::fchmod(fd, old.st_mode & 0777));
  }
  intoMirror = true;
  return Route::kReplace;
}

bool Replacement::nameHoldsData() const {
  struct stat status {};
  return folder.valid() &&
         ::fstatat(folder.get(), finalName.c_str(), &status, 0) == 0 &&
         S_ISREG(status.st_mode) && status.st_size > 0;
}

bool Replacement::install() {
  if (!file.valid()) return false;
  bool installed = false;
  if (unnamed) {
    // Only a close that succeeded proves the bytes were taken: the file is
    // closed first, and linked in through a second descriptor.
    const UniqueFd linkable(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
    installed = file.reset() && linkable.valid();
    if (installed) {
      // In a mirror, where no file has the name yet, the complete file
      // takes it in one step, without ever having a hidden one. (A hot
      // folder's watcher waits for a rename instead: elsewhere the file
      // arrives by one.)
      int failure = EEXIST;
      if (intoMirror) {
        const InterruptionsHeld held;
        const ProcLink link = procLinkOf(linkable.get());
        if (::linkat(AT_FDCWD, link.data(), folder.get(), finalName.c_str(),
                     AT_SYMLINK_FOLLOW) == 0) {
          forget();
          return true;
        }
        failure = errno;
      }
      installed =
          failure == EEXIST && Steps::linkIntoFolder(*this, linkable.get());
    }
  } else {
    installed = file.reset();
  }
  if (installed) {
    const InterruptionsHeld held;
    installed = Steps::takeFinalName(*this);
    if (installed) named = 0;
  }
  if (!installed) discard();
  forget();
  return installed;
}

void Replacement::discard() {
  if (named != 0) {
    const InterruptionsHeld held;
    ::unlinkat(folder.get(), hiddenName.data(), 0);
    named = 0;
  }
  file.reset();
  forget();
}

void Replacement::forget() {
  folder.reset();
  unnamed = false;
  intoMirror = false;
  Replacement* self = this;
  current.compare_exchange_strong(self, nullptr);
}

void Replacement::discardCurrent() {
  Replacement* const replacement = current.load();
  if (replacement == nullptr || replacement->named == 0) return;
  ::unlinkat(replacement->folder.get(), replacement->hiddenName.data(), 0);
  replacement->named = 0;
}

}  // namespace surfmend::platform
