/*
 * Gathers text in one buffer and passes it to the descriptor when the buffer is flushed. The first
 * failed write or format sets `failed`, which stops all later writes to the file, and close()
 * reports it.
 */
#include "iges/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace surfmend {

OutputFile::OutputFile()
    : buffer(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

void OutputFile::write(std::string_view text) {
  write(text.data(), text.size());
}

// Does not check for room: the caller makes sure that `count` bytes fit after `fill`.
void OutputFile::appendToBuffer(const char* data, std::size_t count) {
  std::memcpy(buffer.get() + fill, data, count);
  fill += count;
}

void OutputFile::writeSlow(const char* data, std::size_t count) {
  // What is buffered goes out first, to keep the order of the output; a text of kBufferSize or
  // more then bypasses the buffer.
  flushBuffer();
  if (count < kBufferSize) {
    appendToBuffer(data, count);
  } else {
    writeToFile(data, count);
  }
}

void OutputFile::print(const char* format, ...) {
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (length < 0) {
    failed = true;
    return;
  }
  if (static_cast<std::size_t>(length) < sizeof line) {
    write(line, static_cast<std::size_t>(length));
    return;
  }
  // A line widened past what the tool ever writes: format it again in full.
  std::string wide(static_cast<std::size_t>(length) + 1, '\0');
  // The first vsnprintf used up the argument list, so it is started anew.
  va_start(arguments, format);
  std::vsnprintf(wide.data(), wide.size(), format, arguments);
  va_end(arguments);
  write(wide.data(), static_cast<std::size_t>(length));
}

void OutputFile::flushBuffer() {
  writeToFile(buffer.get(), fill);
  fill = 0;
}

void OutputFile::writeToFile(const char* data, std::size_t count) {
  while (count > 0 && !failed) {
    const ssize_t written = ::write(file.get(), data, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failed = true;
      break;
    }
    // A write may take only part: after 100 of 300 bytes, the loop goes on at byte 100 with 200
    // left.
    data += written;
    count -= static_cast<std::size_t>(written);
  }
}

bool OutputFile::close() {
  // The flush needs the descriptor still open.
  flushBuffer();
  const bool closed = file.reset();
  return closed && !failed;
}

}  // namespace surfmend
