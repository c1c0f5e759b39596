#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/open_path_posix.h"
#include "platform/unique_fd.h"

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

std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The times of the last write and of the last change, as each system
// names them.
std::int64_t modifiedTime(const struct stat& status) {
#if defined(__APPLE__)
  return nanoseconds(status.st_mtimespec);
#else
  return nanoseconds(status.st_mtim);
#endif
}
std::int64_t changedTime(const struct stat& status) {
#if defined(__APPLE__)
  return nanoseconds(status.st_ctimespec);
#else
  return nanoseconds(status.st_ctim);
#endif
}

FileIdentity identityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev),
          static_cast<std::uint64_t>(status.st_ino),
          kindOf(status.st_mode),
          static_cast<std::uint64_t>(status.st_size),
          modifiedTime(status),
          changedTime(status)};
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

// Opens that only look: a FIFO among them does not wait for a writer.
#if defined(O_PATH)
constexpr int kOnlyLooking = O_PATH | O_CLOEXEC;
#else
constexpr int kOnlyLooking = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
#endif
constexpr int kFolderOnTheWay = kOnlyLooking | O_DIRECTORY;

// Creates the file `pattern` names, its last six characters (XXXXXX) made
// unique, for reading and writing by us alone.
int makeUniqueFile(std::string& pattern) {
#if defined(__wasi__)
  // WASI has no mkostemp: the name comes from the system's entropy, and
  // O_EXCL settles a clash.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::array<unsigned char, 6> random{};
    if (::getentropy(random.data(), random.size()) != 0) return -1;
    constexpr std::string_view kLetters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (std::size_t i = 0; i < random.size(); ++i) {
      pattern[pattern.size() - random.size() + i] =
          kLetters[random[i] % kLetters.size()];
    }
    const int fd = ::open(pattern.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
#else
  return ::mkostemp(pattern.data(), O_CLOEXEC);
#endif
}

}  // namespace

int openPath(const char* name, int flags, mode_t mode) {
  const std::string_view path(name);
  if (path.size() < PATH_MAX) return ::open(name, flags, mode);
  UniqueFd folder;
  std::size_t start = 0;
  while (path.size() - start >= PATH_MAX) {
    // The longest run of whole names that one call takes.
    const std::size_t cut = path.rfind('/', start + PATH_MAX - 1);
    if (cut == std::string_view::npos || cut < start) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const std::string stretch(cut == start ? std::string_view("/")
                                           : path.substr(start, cut - start));
    const int next = ::openat(folder.valid() ? folder.get() : AT_FDCWD,
                              stretch.c_str(), kFolderOnTheWay);
    if (next < 0) return -1;
    folder = UniqueFd(next);
    start = cut + 1;
  }
  return ::openat(folder.valid() ? folder.get() : AT_FDCWD,
                  std::string(path.substr(start)).c_str(), flags, mode);
}

int openForReading(const char* name) {
  return openPath(name, O_RDONLY | O_CLOEXEC);
}

int openStoredForReading(const char* name) {
  // Without O_NONBLOCK, opening a FIFO waits for its writer.
  const int fd = openPath(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat status {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &status) != 0 ||
      (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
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

bool truncateToEmpty(int fd) {
  if (::ftruncate(fd, 0) != 0) return false;
  // As on Windows: what is written next goes to the start.
  static_cast<void>(::lseek(fd, 0, SEEK_SET));
  return true;
}

int duplicate(int fd) {
#if defined(F_DUPFD_CLOEXEC)
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
#else
  // WASI has no second descriptor for an open file.
  static_cast<void>(fd);
  return -1;
#endif
}

bool closeFile(int fd) {
  // No retry on EINTR: on Linux the descriptor is closed either way.
  return ::close(fd) == 0;
}

// An unnamed file where the file system supports it, else a named one that
// is unlinked before anything is written to it.
int createScratchFile() {
  const std::string directory = scratchDirectory();
#if defined(O_TMPFILE) && !defined(SURFMEND_NO_UNNAMED_FILES)
  const int unnamed = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC,
                             S_IRUSR | S_IWUSR);
  if (unnamed >= 0) return unnamed;
#endif

  std::string pattern = directory + "/surfmend-XXXXXX";
  const int named = makeUniqueFile(pattern);
  if (named < 0) return -1;
  if (::unlink(pattern.c_str()) != 0) {
    ::close(named);
    return -1;
  }
  return named;
}

namespace {

// The birth time of the file that `name` in `at` leads to (the file open
// as `at` itself when `name` is empty), 0 where the system or the file
// system keeps none.
std::int64_t birthTime(int at, const char* name) {
#if defined(STATX_BTIME)
  struct statx status {};
  const int flags =
      (name[0] == '\0' ? AT_EMPTY_PATH : 0) | AT_STATX_SYNC_AS_STAT;
  if (::statx(at, name, flags, STATX_BTIME, &status) == 0 &&
      (status.stx_mask & STATX_BTIME) != 0) {
    return static_cast<std::int64_t>(status.stx_btime.tv_sec) * 1000000000 +
           status.stx_btime.tv_nsec;
  }
#else
  static_cast<void>(at);
  static_cast<void>(name);
#endif
  return 0;
}

}  // namespace

bool identifyPath(const char* name, FileIdentity& identity) {
  struct stat status {};
  if (::stat(name, &status) != 0) {
    if (errno != ENAMETOOLONG) return false;
    const UniqueFd opened(openPath(name, kOnlyLooking));
    return opened.valid() && identifyFile(opened.get(), identity);
  }
  identity = identityOf(status);
  identity.born = birthTime(AT_FDCWD, name);
  return true;
}

bool identifyFile(int fd, FileIdentity& identity) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  identity = identityOf(status);
  identity.born = birthTime(fd, "");
  return true;
}

bool makeFolder(const char* name) {
  if (::mkdir(name, 0777) == 0) return true;
  struct stat status {};
  return errno == EEXIST && ::stat(name, &status) == 0 &&
         S_ISDIR(status.st_mode);
}

std::string_view lineEnd() { return "\n"; }

}  // namespace surfmend::platform
