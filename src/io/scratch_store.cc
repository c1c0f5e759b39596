#include "io/scratch_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/diagnostics.h"
#include "io/messages.h"

namespace surfmend {
namespace {

[[noreturn]] void scratchFailure() { fatal(messages::kScratchFailure); }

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
  UniqueFd named(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!named.valid()) return named;
  if (::unlink(pattern.c_str()) != 0) return UniqueFd();
  return named;
}

// Left uninitialised: pages of a buffer never used are never touched.
std::unique_ptr<char[]> buffer(std::size_t size) {
  return std::make_unique_for_overwrite<char[]>(size);
}

}  // namespace

ScratchStore::ScratchStore(std::size_t bufferSize)
    : capacity(std::max<std::size_t>(bufferSize, 1)), tail(buffer(capacity)) {
  for (Window& window : windows) window.data = buffer(capacity);
}

void ScratchStore::create() {
  if (file.valid()) return;
  file = createAnonymousFile();
  if (!file.valid()) scratchFailure();
}

bool ScratchStore::locate() {
  if (cursor >= size()) return false;
  if (cursor >= fileSize) {
    view = tail.get();
    viewStart = fileSize;
    viewLength = tailFill;
    return true;
  }
  const Window& window = windowFor(cursor);
  view = window.data.get();
  viewStart = window.start;
  viewLength = window.fill;
  return true;
}

ScratchStore::Window& ScratchStore::windowFor(std::int64_t offset) {
  const auto holds = [offset](const Window& window) {
    return offset >= window.start &&
           static_cast<std::uint64_t>(offset - window.start) < window.fill;
  };
  Window* chosen = &windows[0];
  for (Window& window : windows) {
    if (holds(window)) {
      window.lastUse = ++useCounter;
      return window;
    }
    if (window.lastUse < chosen->lastUse) chosen = &window;
  }
  // The least recently used window moves to `offset`.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(
      static_cast<std::int64_t>(capacity), fileSize - offset));
  chosen->start = offset;
  chosen->fill = 0;
  while (chosen->fill < wanted) {
    const ssize_t got = ::pread(
        file.get(), chosen->data.get() + chosen->fill, wanted - chosen->fill,
        offset + static_cast<std::int64_t>(chosen->fill));
    if (got < 0 && errno == EINTR) continue;
    // The file is ours alone: it cannot be shorter than what we wrote.
    if (got <= 0) scratchFailure();
    chosen->fill += static_cast<std::size_t>(got);
  }
  chosen->lastUse = ++useCounter;
  return *chosen;
}

int ScratchStore::readCharSlow() {
  if (!locate()) return kEnd;
  return readChar();
}

std::size_t ScratchStore::read(char* data, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    auto offset = static_cast<std::uint64_t>(cursor - viewStart);
    if (offset >= viewLength) {
      if (!locate()) break;
      offset = static_cast<std::uint64_t>(cursor - viewStart);
    }
    const std::size_t chunk =
        std::min(count - done, viewLength - static_cast<std::size_t>(offset));
    std::memcpy(data + done, view + offset, chunk);
    done += chunk;
    cursor += static_cast<std::int64_t>(chunk);
  }
  return done;
}

void ScratchStore::write(const char* data, std::size_t count) {
  if (!file.valid()) scratchFailure();
  if (cursor > size()) {
    // A gap past the end: the tail must reach the file first.
    flush();
    writeToFile(data, count, cursor);
    fileSize = cursor + static_cast<std::int64_t>(count);
    cursor = fileSize;
    return;
  }
  while (count > 0) {
    std::size_t chunk = 0;
    if (cursor < fileSize) {
      chunk = static_cast<std::size_t>(std::min<std::int64_t>(
          static_cast<std::int64_t>(count), fileSize - cursor));
      writeToFile(data, chunk, cursor);
      patchWindows(data, chunk, cursor);
    } else {
      const auto offset = static_cast<std::size_t>(cursor - fileSize);
      if (offset == capacity) {
        flush();
        continue;
      }
      chunk = std::min(count, capacity - offset);
      std::memcpy(tail.get() + offset, data, chunk);
      tailFill = std::max(tailFill, offset + chunk);
    }
    data += chunk;
    count -= chunk;
    cursor += static_cast<std::int64_t>(chunk);
  }
}

void ScratchStore::flush() {
  if (tailFill == 0) return;
  writeToFile(tail.get(), tailFill, fileSize);
  fileSize += static_cast<std::int64_t>(tailFill);
  tailFill = 0;
  // The view may have been the tail, whose bytes now live in the file.
  view = nullptr;
  viewLength = 0;
}

void ScratchStore::writeToFile(const char* data, std::size_t count,
                               std::int64_t offset) {
  while (count > 0) {
    const ssize_t written = ::pwrite(file.get(), data, count, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) scratchFailure();
    data += written;
    count -= static_cast<std::size_t>(written);
    offset += written;
  }
}

void ScratchStore::patchWindows(const char* data, std::size_t count,
                                std::int64_t offset) {
  const std::int64_t end = offset + static_cast<std::int64_t>(count);
  for (Window& window : windows) {
    const std::int64_t windowEnd =
        window.start + static_cast<std::int64_t>(window.fill);
    const std::int64_t from = std::max(offset, window.start);
    const std::int64_t to = std::min(end, windowEnd);
    if (from >= to) continue;
    std::memcpy(window.data.get() + (from - window.start),
                data + (from - offset), static_cast<std::size_t>(to - from));
  }
}

}  // namespace surfmend
