#ifndef SURFMEND_IO_PLATFORM_H_
#define SURFMEND_IO_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

// The few primitives that differ between POSIX and Windows, the only place
// that knows the platform: platform_posix.cc and platform_windows.cc each
// implement all of them, and CMake builds one. Files are descriptors of the
// C runtime on both, always in binary mode; every call that can fail says
// so in its result and sets nothing else.
namespace surfmend::platform {

// --- Files ---

// -1 when the file cannot be opened.
int openForReading(const char* name);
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
// Empties a regular file. Safe inside a signal handler.
bool truncateToEmpty(int fd);
// False when the close reported an error, which for a written file can be
// the first sign of lost data.
bool closeFile(int fd);

// A scratch file, open for reading and writing: private to the user,
// without a name anyone can open, and gone however the process ends. -1 when
// it cannot be made.
int createScratchFile();

// --- Replacing a file whole ---

// The bytes of an output can go to a new file beside it, which takes the
// output's name only once it is complete: whatever ends the run, a reader
// of that name sees the file as it was (emptied at open), then the whole
// new one, and nothing in between. One such file at a time per process.
//
// Makes that file for the output open as `output` under `name`: in the
// folder of the file the name leads to (through a symbolic link, which
// stays a link), with the output's permission bits, owner and group. Until
// it is installed it has no name where the platform allows (otherwise a
// hidden one, `.<name>.<random>`), and the system frees it if the process
// dies. Returns its descriptor, open for writing, or -1 with nothing left
// behind when the output must be written in place: it is no regular file,
// has more than one link, carries extended attributes or an access-control
// list that the new file would not have, has an owner or group the new file
// cannot be given, or its folder takes no new file.
int createReplacement(int output, const char* name);
// Closes `fd`, the complete replacement, and gives it the output's name in
// one step. False when the close or the rename failed: the replacement is
// gone then, and the name still leads to the old file.
bool installReplacement(int fd);
// Removes a replacement that was not installed, where it has a name; the
// unnamed kind goes when its descriptor closes. Safe inside a signal
// handler, and a no-op when there is none.
void discardReplacement();

// --- File identity ---

enum class FileKind { kRegular, kDirectory, kCharacterDevice, kPipe, kOther };

// Two names or descriptors lead to one file exactly when their identities
// are equal.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  FileKind kind = FileKind::kOther;
  std::uint64_t size = 0;  // In bytes, for a regular file.

  bool sameFileAs(const FileIdentity& other) const {
    return volume == other.volume && index == other.index;
  }
};

bool identifyPath(const char* name, FileIdentity& identity);
bool identifyFile(int fd, FileIdentity& identity);

// --- The process ---

// A standard stream that started closed is opened on the null device, so
// that no file opened later takes its place; standard output is buffered
// as on POSIX, also on a console. A console that shows standard output or
// error shows the tool's UTF-8 text for the run (its code page is restored
// at the end); files and pipes get the same bytes as everywhere.
void prepareStandardStreams();
// Whether each progress line must be flushed to be seen as it happens: a
// buffered standard output on a console, where the C runtime has no line
// buffering.
bool progressNeedsFlush();
// A write that fails (a reader gone, a file-size limit) must fail as a
// write, not end the process from outside.
void letFailedWritesFail();
// Calls `handler` when the user or the system interrupts the run (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGXCPU and every other signal sent
// from outside whose default ends the process; Ctrl-C or closing the
// console),
// then ends the process as the interruption would have. `handler` must be
// safe in a signal handler. Interruptions that the caller ignores or handles
// itself stay as they are.
void onInterrupt(void (*handler)());

// --- Text ---

// How the lines of a written exchange file end: the platform's text form.
std::string_view lineEnd();

}  // namespace surfmend::platform

#endif  // SURFMEND_IO_PLATFORM_H_
