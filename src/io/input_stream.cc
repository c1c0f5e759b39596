/*
 * Serves a file's bytes one at a time from a window, which lies either in the stream's own buffer
 * or in a memory map of the file. The read position is bufferOffset + next, so a refill first
 * moves bufferOffset past the used-up window. Adopting a descriptor resets this state and records
 * the file's identity, on which both mapping and the later change check rely.
 */
#include "io/input_stream.h"

#include <algorithm>
#include <utility>

#include "io/memory_marks.h"
#include "io/messages.h"
#include "platform/files.h"
#include "run/diagnostics.h"

namespace surfmend {

InputStream::InputStream() : buffer(kBufferSize), window(buffer.get()) {
  markUnfilled(buffer.get(), kBufferSize);
}

bool InputStream::open(const char* name, bool storedOnly, Reading reading) {
  adopt(UniqueFd(storedOnly ? platform::openStoredForReading(name)
                            : platform::openForReading(name)),
        name);
  if (reading == Reading::kMapped) mapStored();
  return file.valid();
}

void InputStream::adopt(UniqueFd fd, const char* name) {
  file = std::move(fd);
  path = name;
  map.unmap();
  // The old window may have pointed into the map just dropped.
  window = buffer.get();
  next = 0;
  filled = 0;
  bufferOffset = 0;
  exhausted = false;
  stored = file.valid() && platform::identifyFile(file.get(), opened) &&
           opened.kind == platform::FileKind::kRegular;
}

void InputStream::skipTo(std::int64_t offset) {
  // Skipping only goes forward; the map's very end is allowed, and the next refill there finds no
  // bytes.
  if (!map.mapped() ||
      offset < bufferOffset + static_cast<std::int64_t>(next) ||
      offset > map.size()) {
    fatal(messages::kCannotRead, path.c_str());
  }
  // Windows start on chunk boundaries: with 2 MiB chunks, offset 5000000 gives bufferOffset
  // 4194304 and next 805696.
  bufferOffset = offset - offset % InputMap::kChunk;
  exhausted = false;
  const std::int64_t got = fillBuffer();
  filled = static_cast<std::size_t>(got);
  next = static_cast<std::size_t>(offset - bufferOffset);
}

void InputStream::reopen(const InputStream& other) {
  const platform::FileIdentity identity = other.opened;
  adopt(UniqueFd(platform::duplicate(other.file.get())), other.path.c_str());
  // Replaces the identity adopt() just took, so changes are measured from the other stream's
  // opening.
  opened = identity;
  if (other.mapped()) mapStored();
}

void InputStream::mapStored() {
  // A file that cannot be mapped is read through the buffer.
  if (stored) {
    static_cast<void>(
        map.map(file.get(), static_cast<std::int64_t>(opened.size)));
  }
}

bool InputStream::unchangedSinceOpened() const {
  // Without a regular file's identity there is nothing to compare.
  if (!stored) return true;
  platform::FileIdentity now;
  return platform::identifyFile(file.get(), now) &&
         platform::unchangedSince(now, opened);
}

int InputStream::getSlow() {
  // The end is remembered, so the source is not read again after it.
  if (exhausted) return kEnd;
  bufferOffset += static_cast<std::int64_t>(filled);
  const std::int64_t got = fillBuffer();
  if (got < 0) fatal(messages::kCannotRead, path.c_str());
  filled = static_cast<std::size_t>(got);
  next = 0;
  if (got == 0) {
    exhausted = true;
    return kEnd;
  }
  return static_cast<unsigned char>(window[next++]);
}

std::int64_t InputStream::fillBuffer() {
  if (map.mapped()) {
    // Up to the end of the map's chunk: a window never spans two.
    const std::int64_t count =
        std::min(map.size(),
                 (bufferOffset / InputMap::kChunk + 1) * InputMap::kChunk) -
        bufferOffset;
    if (count <= 0) return 0;
    window = map.bytes(bufferOffset, count, InputMap::Reading::kInOrder);
    return count;
  }
  markFillable(buffer.get(), kBufferSize);
  const std::int64_t got =
      platform::readSome(file.get(), buffer.get(), kBufferSize);
  // A failed read counts as 0 bytes here, but the caller still gets the negative result.
  markUnfilled(buffer.get() + (got > 0 ? got : 0),
               kBufferSize - static_cast<std::size_t>(got > 0 ? got : 0));
  return got;
}

}  // namespace surfmend
