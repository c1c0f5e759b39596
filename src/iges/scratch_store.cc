/*
 * Keeps a byte store in an anonymous temporary file behind one buffered window. Reads and writes
 * move the same cursor; where it falls outside the window, the window is moved to it, after the
 * bytes not yet in the file are flushed. The stored size counts buffered writes, so reads find the
 * end by it and not by the file's length. create() has to come before the first write; a failed
 * creation, read or write of the file ends the run.
 */
#include "iges/scratch_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "iges/diagnostics.h"
#include "iges/messages.h"

namespace surfmend {
namespace {

[[noreturn]] void scratchFailure() { fatal(messages::kScratchFailure); }

// A TMPDIR that is unset, empty or no directory falls back to /tmp. Whether a file can be created
// there shows only when one is.
std::string scratchDirectory() {
  const char* const tmpdir = std::getenv("TMPDIR");
  struct stat status {};
  if (tmpdir != nullptr && tmpdir[0] != '\0' && ::stat(tmpdir, &status) == 0 &&
      S_ISDIR(status.st_mode)) {
    return tmpdir;
  }
  return "/tmp";
}

// An unnamed file where the file system supports it, else a named one that
// is unlinked before anything is written to it.
UniqueFd createAnonymousFile() {
  const std::string directory = scratchDirectory();
  UniqueFd unnamed(::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC,
                          S_IRUSR | S_IWUSR));
  if (unnamed.valid()) return unnamed;

  std::string pattern = directory + "/surfmend-XXXXXX";
  // mkostemp() writes the chosen name into pattern itself, which is the name unlink() then needs.
  UniqueFd named(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!named.valid()) return named;
  if (::unlink(pattern.c_str()) != 0) return UniqueFd();
  return named;
}

}  // namespace

// At least one byte: with a capacity of 0, write() would copy empty chunks forever.
ScratchStore::ScratchStore(std::size_t bufferSize)
    : capacity(std::max<std::size_t>(bufferSize, 1)),
      // Left uninitialised: pages of a window never used are never touched.
      buffer(std::make_unique_for_overwrite<char[]>(capacity)) {}

void ScratchStore::create() {
  if (file.valid()) return;
  file = createAnonymousFile();
  if (!file.valid()) scratchFailure();
}

int ScratchStore::readCharSlow() {
  if (cursor >= storedSize) return kEnd;
  loadWindow(cursor);
  if (windowFill == 0) return kEnd;
  ++cursor;
  return static_cast<unsigned char>(buffer[0]);
}

std::size_t ScratchStore::read(char* data, std::size_t count) {
  std::size_t done = 0;
  while (done < count && cursor < storedSize) {
    // A cursor before the window wraps round to a huge offset, so one comparison catches both
    // sides.
    std::uint64_t offset = static_cast<std::uint64_t>(cursor - windowStart);
    if (offset >= windowFill) {
      loadWindow(cursor);
      if (windowFill == 0) break;
      offset = 0;
    }
    const std::size_t available = windowFill - static_cast<std::size_t>(offset);
    const std::size_t chunk = std::min(count - done, available);
    std::memcpy(data + done, buffer.get() + offset, chunk);
    done += chunk;
    cursor += static_cast<std::int64_t>(chunk);
  }
  return done;
}

// A write may start right at the end of the filled bytes but not beyond, or unfilled bytes in
// between would count as valid. With a capacity of 8 and 3 bytes filled, offset 3 is taken and
// offset 4 is not.
bool ScratchStore::windowTakesWriteAtCursor() const {
  if (cursor < windowStart) return false;
  const std::uint64_t offset = static_cast<std::uint64_t>(cursor - windowStart);
  return offset <= windowFill && offset < capacity;
}

void ScratchStore::write(const char* data, std::size_t count) {
  if (!file.valid()) scratchFailure();
  std::size_t done = 0;
  while (done < count) {
    if (!windowTakesWriteAtCursor()) {
      flush();
      windowStart = cursor;
      windowFill = 0;
    }
    const auto offset = static_cast<std::size_t>(cursor - windowStart);
    const std::size_t chunk = std::min(count - done, capacity - offset);
    std::memcpy(buffer.get() + offset, data + done, chunk);
    if (dirtyEnd == dirtyBegin) {
      dirtyBegin = offset;
      dirtyEnd = offset + chunk;
    } else {
      // The merged range may span clean bytes between two writes. They hold the store's contents,
      // as no write starts past windowFill, so writing them again changes nothing.
      dirtyBegin = std::min(dirtyBegin, offset);
      dirtyEnd = std::max(dirtyEnd, offset + chunk);
    }
    windowFill = std::max(windowFill, offset + chunk);
    done += chunk;
    cursor += static_cast<std::int64_t>(chunk);
    storedSize = std::max(storedSize, cursor);
  }
}

void ScratchStore::flush() {
  while (dirtyBegin < dirtyEnd) {
    const ssize_t written =
        ::pwrite(file.get(), buffer.get() + dirtyBegin, dirtyEnd - dirtyBegin,
                 windowStart + static_cast<std::int64_t>(dirtyBegin));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) scratchFailure();
    dirtyBegin += static_cast<std::size_t>(written);
  }
  dirtyBegin = 0;
  dirtyEnd = 0;
}

void ScratchStore::loadWindow(std::int64_t offset) {
  // Has to come first: the dirty range counts from the old windowStart, and its bytes are about to
  // be overwritten.
  flush();
  windowStart = offset;
  windowFill = 0;
  const std::int64_t wanted =
      std::min<std::int64_t>(static_cast<std::int64_t>(capacity),
                             std::max<std::int64_t>(storedSize - offset, 0));
  const auto target = static_cast<std::size_t>(wanted);
  while (windowFill < target) {
    const ssize_t got =
        ::pread(file.get(), buffer.get() + windowFill, target - windowFill,
                offset + static_cast<std::int64_t>(windowFill));
    if (got < 0 && errno == EINTR) continue;
    // The file is ours alone: it cannot be shorter than what we wrote.
    if (got <= 0) scratchFailure();
    windowFill += static_cast<std::size_t>(got);
  }
}

}  // namespace surfmend
