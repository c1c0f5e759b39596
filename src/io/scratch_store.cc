#include "io/scratch_store.h"

#include <algorithm>
#include <cstring>

#include "io/messages.h"
#include "platform/files.h"
#include "run/diagnostics.h"

namespace surfmend {
namespace {

// What a window moved into the prefix fills, when less than its capacity.
constexpr std::size_t kFirstPrefixFill = std::size_t{8} * 1024;

[[noreturn]] void scratchFailure() { fatal(messages::kScratchFailure); }

}  // namespace

ScratchStore::ScratchStore(std::size_t bufferSize)
    : capacity(std::max<std::size_t>(bufferSize, 1)),
      windows{Window{AlignedBuffer(capacity)}, Window{AlignedBuffer(capacity)}},
      tail(capacity) {}

void ScratchStore::create() {
  if (file.valid()) return;
  file = UniqueFd(platform::createScratchFile());
  if (!file.valid()) scratchFailure();
}

void ScratchStore::startWith(ScratchPrefix& source, std::int64_t bytes) {
  if (size() != 0 || bytes < 0) scratchFailure();
  prefix = &source;
  prefixSize = bytes;
  fileSize = bytes;
  cursor = bytes;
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
  Window* continued = nullptr;
  for (Window& window : windows) {
    if (holds(window)) {
      window.lastUse = ++useCounter;
      return window;
    }
    if (window.lastUse < chosen->lastUse) chosen = &window;
    if (window.start + static_cast<std::int64_t>(window.fill) == offset) {
      continued = &window;
    }
  }
  // A read that runs off the end of a window goes on in that window, so that
  // a scan through one region keeps the other window where it is. Otherwise
  // the least recently used window moves to `offset`.
  const bool inOrder = continued != nullptr;
  if (inOrder) chosen = continued;
  // The window starts on the page boundary before `offset`, for the speed of
  // the copy, unless that would leave it less than half for the bytes wanted.
  // A window holds either the prefix's bytes or the file's.
  const bool inPrefix = offset < prefixSize;
  const std::int64_t start = std::max<std::int64_t>(
      {offset - offset % static_cast<std::int64_t>(AlignedBuffer::kAlignment),
       offset - static_cast<std::int64_t>(capacity / 2),
       inPrefix ? 0 : prefixSize});
  const std::size_t room =
      inPrefix && !inOrder ? std::min(capacity, kFirstPrefixFill) : capacity;
  const std::size_t wanted = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(room),
                             (inPrefix ? prefixSize : fileSize) - start));
  chosen->start = start;
  chosen->fill = 0;
  if (inPrefix) {
    prefix->fill(chosen->data.get(), wanted, start, inOrder);
    chosen->fill = wanted;
  }
  while (chosen->fill < wanted) {
    const std::int64_t got = platform::readAt(
        file.get(), chosen->data.get() + chosen->fill, wanted - chosen->fill,
        start - prefixSize + static_cast<std::int64_t>(chosen->fill));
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

std::size_t ScratchStore::readSlow(char* data, std::size_t count) {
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

void ScratchStore::writeSlow(const char* data, std::size_t count) {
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
  // The prefix is read-only.
  if (offset < prefixSize) scratchFailure();
  offset -= prefixSize;
  while (count > 0) {
    const std::int64_t written =
        platform::writeAt(file.get(), data, count, offset);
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
