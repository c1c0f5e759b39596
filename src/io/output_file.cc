#include "io/output_file.h"

#include <cstdint>
#include <cstring>

#include "platform/files.h"
#include "run/output_guard.h"

namespace surfmend {

OutputFile::OutputFile() : buffer(kBufferSize) {}

bool OutputFile::replaceOnClose(const char* name) {
  if (!replacement.create(file.get(), name)) return false;
  // The old file stays as it is, empty, until the new one takes its name:
  // nothing is left to empty there.
  disarmOutputGuard();
  file.reset();
  replacing = true;
  return true;
}

void OutputFile::write(std::string_view text) {
  write(text.data(), text.size());
}

void OutputFile::appendToBuffer(const char* data, std::size_t count) {
  std::memcpy(buffer.get() + fill, data, count);
  fill += count;
}

void OutputFile::writeSlow(const char* data, std::size_t count) {
  makeRoom(count);
  if (count <= kBufferSize - fill) {
    appendToBuffer(data, count);
  } else {
    writeToFile(data, count);
  }
}

void OutputFile::makeRoom(std::size_t count) {
  const std::size_t pages = fill - fill % AlignedBuffer::kAlignment;
  if (count > kBufferSize - (fill - pages)) {
    flushBuffer();
    return;
  }
  writeToFile(buffer.get(), pages);
  // The rest, less than a page, moves to the front.
  std::memmove(buffer.get(), buffer.get() + pages, fill - pages);
  fill -= pages;
}

void OutputFile::flushBuffer() {
  writeToFile(buffer.get(), fill);
  fill = 0;
}

void OutputFile::writeToFile(const char* data, std::size_t count) {
  if (discarding) return;
  while (count > 0 && !failed) {
    const std::int64_t written = platform::writeSome(target(), data, count);
    if (written <= 0) {
      failed = true;
      break;
    }
    data += written;
    count -= static_cast<std::size_t>(written);
  }
}

bool OutputFile::close() {
  flushBuffer();
  if (replacing) {
    replacing = false;
    if (failed) {
      replacement.discard();
      return false;
    }
    return replacement.install();
  }
  // A file cut short must not pass for a finished one: a failed output is
  // left empty, as after every other fatal error. Devices and pipes refuse
  // the truncation, and have nothing to empty.
  if (failed) static_cast<void>(platform::truncateToEmpty(file.get()));
  disarmOutputGuard();
  const bool closed = file.reset();
  return closed && !failed;
}

}  // namespace surfmend
