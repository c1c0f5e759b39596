#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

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

namespace surfmend::platform {
namespace {

// The replacement being written, for the handler of an interruption: set
// before its hidden name can exist, cleared only after it is gone.
std::atomic<Replacement*> current{nullptr};
static_assert(std::atomic<Replacement*>::is_always_lock_free);

// 64 bits that no other run picks: from the kernel's generator, or from
// the clock and the process where it has none.
std::uint64_t randomBits() {
  std::uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) ==
      static_cast<ssize_t>(sizeof bits)) {
    return bits;
  }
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

// The names of the file's extended attributes, none where the file system
// keeps none; false when they cannot be listed.
bool attributeNames(int fd, std::vector<std::string>& names) {
  names.clear();
  const ssize_t size = ::flistxattr(fd, nullptr, 0);
  if (size < 0) return errno == ENOTSUP;
  std::vector<char> list(static_cast<std::size_t>(size) + 1);
  const ssize_t got = ::flistxattr(fd, list.data(), list.size() - 1);
  if (got < 0) return false;
  for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
    names.emplace_back(list.data() + at);
    at += names.back().size() + 1;
  }
  return true;
}

bool attributeValue(int fd, const char* name, std::string& value) {
  const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
  if (size < 0) return false;
  value.assign(static_cast<std::size_t>(size), '\0');
  return ::fgetxattr(fd, name, value.data(), value.size()) == size;
}

// Only a security label may stand on either file, and then the same on
// both: the system gives every new file one, and where it is the old
// file's, nothing is lost. Anything else (an access-control list, a user's
// attributes) would not come along.
bool sameExtendedAttributes(int output, int replacement) {
  constexpr const char* kLabel = "security.selinux";
  std::vector<std::string> oldNames;
  std::vector<std::string> newNames;
  if (!attributeNames(output, oldNames) ||
      !attributeNames(replacement, newNames)) {
    return false;
  }
  for (const std::vector<std::string>* names : {&oldNames, &newNames}) {
    for (const std::string& each : *names) {
      if (each != kLabel) return false;
    }
  }
  if (oldNames.size() != newNames.size()) return false;
  if (oldNames.empty()) return true;
  std::string oldLabel;
  std::string newLabel;
  return attributeValue(output, kLabel, oldLabel) &&
         attributeValue(replacement, kLabel, newLabel) && oldLabel == newLabel;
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

}  // namespace

// Private steps, defined here as members for their access to the state.
struct Replacement::Steps {
  // The folder and the last component of the file that `name` leads to,
  // the folder open for the calls that work in it.
  static bool locateFolder(Replacement& r, const char* name) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(name, nullptr), &std::free);
    if (resolved == nullptr) return false;
    const std::string path = resolved.get();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return false;
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
#ifdef O_PATH
    constexpr int kFolderAccess = O_PATH;
#else
    constexpr int kFolderAccess = O_RDONLY;
#endif
    r.folder = UniqueFd(
        ::open(folder.c_str(), kFolderAccess | O_DIRECTORY | O_CLOEXEC));
    r.finalName = path.substr(slash + 1);
    return r.folder.valid();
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
  static int createUnnamed(Replacement& r) {
#ifdef O_TMPFILE
    const int fd =
        ::openat(r.folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC,
                 S_IRUSR | S_IWUSR);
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
    return -1;
  }

  static int createHidden(Replacement& r) {
    for (int attempt = 0; attempt < 16; ++attempt) {
      const InterruptionsHeld held;
      chooseHiddenName(r);
      const int fd =
          ::openat(r.folder.get(), r.hiddenName.data(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   S_IRUSR | S_IWUSR);
      if (fd >= 0) {
        r.named = 1;
        return fd;
      }
      if (errno != EEXIST) return -1;
    }
    return -1;
  }

  // Gives the unnamed replacement a hidden name beside the output.
  static bool linkIntoFolder(Replacement& r) {
    const ProcLink link = procLinkOf(r.file.get());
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
    if (::renameat2(at, hidden, at, final, RENAME_EXCHANGE) != 0) {
      return ::renameat(at, hidden, at, final) == 0;
    }
    // The hidden name now holds what stood under the output's name.
    if (::unlinkat(at, hidden, 0) == 0) return true;
    // Something that cannot be removed as a file, which a rename would not
    // have replaced either: both names go back to what they held.
    static_cast<void>(::renameat2(at, hidden, at, final, RENAME_EXCHANGE));
    return false;
  }
};

Replacement::~Replacement() { discard(); }

bool Replacement::create(int output, const char* name) {
  struct stat old {};
  current.store(this);
  const bool replaceable = ::fstat(output, &old) == 0 && S_ISREG(old.st_mode) &&
                           Steps::locateFolder(*this, name) &&
                           Steps::isReplaceable(*this, old);
  int fd = replaceable ? Steps::createUnnamed(*this) : -1;
  if (replaceable && fd < 0) fd = Steps::createHidden(*this);
  file = UniqueFd(fd);
  if (file.valid() && takeOverOwnerAndMode(old, fd) &&
      sameExtendedAttributes(output, fd)) {
    return true;
  }
  discard();
  return false;
}

bool Replacement::install() {
  if (!file.valid()) return false;
  bool installed = !unnamed || Steps::linkIntoFolder(*this);
  // Only a close that succeeded proves the bytes were taken.
  installed = file.reset() && installed;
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
