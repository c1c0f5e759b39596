#ifndef SURFMEND_PLATFORM_FILES_H_
#define SURFMEND_PLATFORM_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

// Files as the platform has them: files_posix.cc and files_windows.cc each
// implement all of this, and CMake builds one. Files are descriptors of the
// C runtime on both, always in binary mode; every call that can fail says
// so in its result and sets nothing else.
namespace surfmend::platform {

// --- Files ---

// -1 when the file cannot be opened.
int openForReading(const char* name);
// The same for a file that lies stored (a regular file, or a folder, whose
// reading then fails as a read), found without waiting: -1 also for a FIFO,
// a device or a socket, which could hold a reader for ever.
int openStoredForReading(const char* name);
// Creates the file if needed; never truncates it.
int openForWriting(const char* name);
// Interrupted calls are retried. Both give the byte count, 0 at the end of
// the input, or -1 on an error.
std::int64_t readSome(int fd, char* data, std::size_t count);
std::int64_t writeSome(int fd, const char* data, std::size_t count);
// The same at an absolute offset, leaving nothing else changed.
std::int64_t readAt(int fd, char* data, std::size_t count, std::int64_t offset);
std::int64_t writeAt(int fd, const char* data, std::size_t count,
                     std::int64_t offset);
// Empties a regular file; the next write goes to its start. Safe inside a
// signal handler.
bool truncateToEmpty(int fd);
// A second descriptor for the open file `fd`, closed on exec; -1 when none
// can be made. Positioned reads through it (readAt) leave `fd` alone.
int duplicate(int fd);
// False when the close reported an error, which for a written file can be
// the first sign of lost data.
bool closeFile(int fd);

// A scratch file, open for reading and writing: private to the user,
// without a name anyone can open, and gone however the process ends. -1 when
// it cannot be made.
int createScratchFile();

// --- File identity ---

enum class FileKind { kRegular, kDirectory, kCharacterDevice, kPipe, kOther };

// Two names or descriptors lead to one file when their identities say so.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  FileKind kind = FileKind::kOther;
  std::uint64_t size = 0;  // In bytes, for a regular file.
  // The time of the last write, in the finest units the system keeps
  // (nanoseconds on POSIX, 100 ns on Windows).
  std::int64_t modified = 0;
  // The time of the last change to the file or its metadata (POSIX's
  // ctime, Windows' ChangeTime), which no program can set back.
  std::int64_t changed = 0;
  // When the file was made, where the system keeps it (statx's birth time,
  // Windows' CreationTime); 0 where it does not.
  std::int64_t born = 0;

  // The same volume and index; or one regular file seen through two mounts
  // (a FUSE mirror, NFS or SMB with the server's inode numbers), which show
  // it on two volumes with one index, size and times of the last write and
  // of the last change, and one birth time where both show it. A copy on
  // another file system (cp -p keeps the time of the last write, and a
  // fresh file system may give it the same index) has a change time of its
  // own.
  bool sameFileAs(const FileIdentity& other) const {
    if (index != other.index) return false;
    if (volume == other.volume) return true;
    return kind == FileKind::kRegular && other.kind == FileKind::kRegular &&
           size == other.size && modified == other.modified &&
           changed == other.changed &&
           (born == 0 || other.born == 0 || born == other.born);
  }
};

bool identifyPath(const char* name, FileIdentity& identity);
// The same file, and not written to or changed in any other way since
// `before` was taken: its size and both times are as they were.
inline bool unchangedSince(const FileIdentity& now,
                           const FileIdentity& before) {
  return now.volume == before.volume && now.index == before.index &&
         now.size == before.size && now.modified == before.modified &&
         now.changed == before.changed;
}
bool identifyFile(int fd, FileIdentity& identity);

// --- Folders ---

// Makes the folder `name` with the default mode (as the umask and the
// parent's ACL say), or finds it made: true when it is a folder now.
bool makeFolder(const char* name);

// --- Text ---

// How the lines of a written exchange file end: the platform's text form.
std::string_view lineEnd();

}  // namespace surfmend::platform

#endif  // SURFMEND_PLATFORM_FILES_H_
