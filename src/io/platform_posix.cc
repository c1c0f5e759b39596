#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/platform.h"

namespace surfmend::platform {
namespace {

template <typename Call>
std::int64_t retryInterrupted(Call call) {
  for (;;) {
    const ssize_t done = call();
    if (done >= 0 || errno != EINTR) return done;
  }
}

FileKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISCHR(mode)) return FileKind::kCharacterDevice;
  // Sockets are sharable ends like pipes.
  if (S_ISFIFO(mode) || S_ISSOCK(mode)) return FileKind::kPipe;
  return FileKind::kOther;
}

FileIdentity identityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev),
          static_cast<std::uint64_t>(status.st_ino), kindOf(status.st_mode),
          static_cast<std::uint64_t>(status.st_size)};
}

// $TMPDIR when it is set, not empty and a directory; else /tmp.
std::string scratchDirectory() {
  const char* const tmpdir = std::getenv("TMPDIR");
  struct stat status {};
  if (tmpdir != nullptr && tmpdir[0] != '\0' && ::stat(tmpdir, &status) == 0 &&
      S_ISDIR(status.st_mode)) {
    return tmpdir;
  }
  return "/tmp";
}

// Every signal sent from outside whose default action ends the process.
// SIGPIPE and SIGXFSZ are not among them: the tool ignores both, so that a
// failed write fails as a write.
constexpr int kInterruptions[] = {
    SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
    SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

sigset_t interruptionSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kInterruptions) sigaddset(&set, signal);
  return set;
}

void (*interruptHandler)() = nullptr;

extern "C" void handleInterrupt(int signal) {
  if (interruptHandler != nullptr) interruptHandler();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Holds the interruptions back while a name is made or given up, so that a
// handler never sees a name that exists but is not yet recorded, or the
// other way round.
class InterruptionsHeld {
 public:
  InterruptionsHeld() {
    const sigset_t set = interruptionSet();
    sigprocmask(SIG_BLOCK, &set, &previous);
  }
  InterruptionsHeld(const InterruptionsHeld&) = delete;
  InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;
  ~InterruptionsHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }

 private:
  sigset_t previous{};
};

// The replacement of the run's output. The handler of an interruption reads
// `replacementNamed`, `replacementFolder` and `hiddenName`; they are set
// before the name exists and cleared only after it is gone.
int replacementFolder = -1;
std::string finalName;
std::array<char, NAME_MAX + 1> hiddenName{};
bool replacementUnnamed = false;
volatile std::sig_atomic_t replacementNamed = 0;

// Eight characters that no other run picks: from the kernel's generator,
// or from the clock and the process where it has none.
std::string randomSuffix() {
  std::array<unsigned char, 8> bytes{};
  if (getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) !=
      static_cast<ssize_t>(bytes.size())) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    static unsigned counter = 0;
    const unsigned long long mixed =
        static_cast<unsigned long long>(now.tv_nsec) * 6364136223846793005ULL ^
        static_cast<unsigned long long>(now.tv_sec) << 20 ^
        static_cast<unsigned long long>(getpid()) << 40 ^ ++counter;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<unsigned char>(mixed >> (8 * i));
    }
  }
  constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (const unsigned char byte : bytes) suffix += kAlphabet[byte % 36];
  return suffix;
}

// ".<name>.<random>", the name shortened where the whole would be too long
// for the folder.
void chooseHiddenName() {
  const std::string suffix = randomSuffix();
  const std::size_t length =
      std::min(finalName.size(), hiddenName.size() - 3 - suffix.size());
  char* at = hiddenName.data();
  *at++ = '.';
  at = std::copy_n(finalName.data(), length, at);
  *at++ = '.';
  at = std::copy(suffix.begin(), suffix.end(), at);
  *at = '\0';
}

// The folder and the last component of the file that `name` leads to, the
// folder open for the calls that work in it.
bool locateFolder(const char* name) {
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
  replacementFolder =
      ::open(folder.c_str(), kFolderAccess | O_DIRECTORY | O_CLOEXEC);
  finalName = path.substr(slash + 1);
  return replacementFolder >= 0;
}

// The name under /proc by which an open file can be linked in.
using ProcLink = std::array<char, 32>;
ProcLink procLinkOf(int fd) {
  ProcLink link{};
  std::snprintf(link.data(), link.size(), "/proc/self/fd/%d", fd);
  return link;
}

// A new file in the folder without a name, where the file system makes one
// and /proc lets it be linked in later.
int createUnnamed() {
#ifdef O_TMPFILE
  const int fd = ::openat(replacementFolder, ".",
                          O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return -1;
  const ProcLink link = procLinkOf(fd);
  struct stat opened {};
  struct stat linked {};
  if (::fstat(fd, &opened) == 0 && ::stat(link.data(), &linked) == 0 &&
      opened.st_dev == linked.st_dev && opened.st_ino == linked.st_ino) {
    replacementUnnamed = true;
    return fd;
  }
  ::close(fd);
#endif
  return -1;
}

int createHidden() {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const InterruptionsHeld held;
    chooseHiddenName();
    const int fd =
        ::openat(replacementFolder, hiddenName.data(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 S_IRUSR | S_IWUSR);
    if (fd >= 0) {
      replacementNamed = 1;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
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

// The output as the folder holds it: one regular file with one link, the
// very file the descriptor has open.
bool isReplaceable(const struct stat& old) {
  struct stat named {};
  return S_ISREG(old.st_mode) && old.st_nlink == 1 &&
         ::fstatat(replacementFolder, finalName.c_str(), &named,
                   AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == old.st_dev && named.st_ino == old.st_ino;
}

void forgetReplacement() {
  if (replacementFolder >= 0) ::close(replacementFolder);
  replacementFolder = -1;
  replacementUnnamed = false;
}

// Gives the unnamed replacement a hidden name beside the output.
bool linkIntoFolder(int fd) {
  const ProcLink link = procLinkOf(fd);
  for (int attempt = 0; attempt < 16; ++attempt) {
    const InterruptionsHeld held;
    chooseHiddenName();
    if (::linkat(AT_FDCWD, link.data(), replacementFolder, hiddenName.data(),
                 AT_SYMLINK_FOLLOW) == 0) {
      replacementNamed = 1;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

int openForReading(const char* name) {
  return ::open(name, O_RDONLY | O_CLOEXEC);
}

int openForWriting(const char* name) {
  return ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
}

std::int64_t readSome(int fd, char* data, std::size_t count) {
  return retryInterrupted([&] { return ::read(fd, data, count); });
}

std::int64_t writeSome(int fd, const char* data, std::size_t count) {
  return retryInterrupted([&] { return ::write(fd, data, count); });
}

std::int64_t readAt(int fd, char* data, std::size_t count,
                    std::int64_t offset) {
  return retryInterrupted([&] { return ::pread(fd, data, count, offset); });
}

std::int64_t writeAt(int fd, const char* data, std::size_t count,
                     std::int64_t offset) {
  return retryInterrupted([&] { return ::pwrite(fd, data, count, offset); });
}

bool truncateToEmpty(int fd) { return ::ftruncate(fd, 0) == 0; }

bool closeFile(int fd) {
  // No retry on EINTR: on Linux the descriptor is closed either way.
  return ::close(fd) == 0;
}

// An unnamed file where the file system supports it, else a named one that
// is unlinked before anything is written to it.
int createScratchFile() {
  const std::string directory = scratchDirectory();
  const int unnamed = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC,
                             S_IRUSR | S_IWUSR);
  if (unnamed >= 0) return unnamed;

  std::string pattern = directory + "/surfmend-XXXXXX";
  const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (named < 0) return -1;
  if (::unlink(pattern.c_str()) != 0) {
    ::close(named);
    return -1;
  }
  return named;
}

int createReplacement(int output, const char* name) {
  struct stat old {};
  const bool replaceable = ::fstat(output, &old) == 0 && S_ISREG(old.st_mode) &&
                           locateFolder(name) && isReplaceable(old);
  int fd = replaceable ? createUnnamed() : -1;
  if (replaceable && fd < 0) fd = createHidden();
  if (fd >= 0 && takeOverOwnerAndMode(old, fd) &&
      sameExtendedAttributes(output, fd)) {
    return fd;
  }
  if (fd >= 0) {
    discardReplacement();
    ::close(fd);
  }
  forgetReplacement();
  return -1;
}

// Gives the new file the output's name. Swapping the two names and then
// removing the old file does what a rename over it does, but ext4 writes
// back a file renamed over another at once (auto_da_alloc), which holds a
// large run for as long as its write-back takes; a swap leaves the
// write-back to its own time. Where names cannot be swapped, or the output's
// name has gone, a rename does it.
bool takeFinalName() {
  if (::renameat2(replacementFolder, hiddenName.data(), replacementFolder,
                  finalName.c_str(), RENAME_EXCHANGE) != 0) {
    return ::renameat(replacementFolder, hiddenName.data(), replacementFolder,
                      finalName.c_str()) == 0;
  }
  // The hidden name now holds what stood under the output's name.
  if (::unlinkat(replacementFolder, hiddenName.data(), 0) == 0) return true;
  // Something that cannot be removed as a file, which a rename would not
  // have replaced either: both names go back to what they held.
  static_cast<void>(::renameat2(replacementFolder, hiddenName.data(),
                                replacementFolder, finalName.c_str(),
                                RENAME_EXCHANGE));
  return false;
}

bool installReplacement(int fd) {
  bool installed = !replacementUnnamed || linkIntoFolder(fd);
  // Only a close that succeeded proves the bytes were taken.
  installed = ::close(fd) == 0 && installed;
  if (installed) {
    const InterruptionsHeld held;
    installed = takeFinalName();
    if (installed) replacementNamed = 0;
  }
  if (!installed) discardReplacement();
  forgetReplacement();
  return installed;
}

void discardReplacement() {
  if (replacementNamed == 0) return;
  ::unlinkat(replacementFolder, hiddenName.data(), 0);
  replacementNamed = 0;
}

bool identifyPath(const char* name, FileIdentity& identity) {
  struct stat status {};
  if (::stat(name, &status) != 0) return false;
  identity = identityOf(status);
  return true;
}

bool identifyFile(int fd, FileIdentity& identity) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  identity = identityOf(status);
  return true;
}

void prepareStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Opens the lowest free descriptor, which is this one.
    const int opened =
        ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0) ::close(opened);
  }
}

// The C library buffers a terminal by lines.
bool progressNeedsFlush() { return false; }

void letFailedWritesFail() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void onInterrupt(void (*handler)()) {
  interruptHandler = handler;
  for (const int signal : kInterruptions) {
    struct sigaction current {};
    // Ignored stays ignored, and a handler someone else installed (a
    // profiler's, a sanitizer's) stays theirs.
    if (sigaction(signal, nullptr, &current) != 0 ||
        (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = handleInterrupt;
    // One interruption at a time: the handler is not re-entered.
    action.sa_mask = interruptionSet();
    sigaction(signal, &action, nullptr);
  }
}

std::string_view lineEnd() { return "\n"; }

}  // namespace surfmend::platform
