#include "io/input_stream.h"

#include <utility>

#include "io/diagnostics.h"
#include "io/messages.h"
#include "io/platform.h"

namespace surfmend {

InputStream::InputStream() : buffer(kBlockStart + kBufferSize) {}

bool InputStream::open(const char* name) {
  adopt(UniqueFd(platform::openForReading(name)), name);
  return file.valid();
}

void InputStream::adopt(UniqueFd fd, const char* name) {
  file = std::move(fd);
  path = name;
  next = 0;
  filled = 0;
  exhausted = false;
}

int InputStream::getSlow() {
  if (exhausted) return kEnd;
  // Keep the last byte so that unget() works across a refill.
  if (filled > 0) buffer[kBlockStart - 1] = buffer[filled - 1];
  const std::int64_t got =
      platform::readSome(file.get(), buffer.get() + kBlockStart, kBufferSize);
  if (got < 0) fatal(messages::kCannotRead, path.c_str());
  if (got == 0) {
    exhausted = true;
    next = filled = kBlockStart;
    return kEnd;
  }
  filled = kBlockStart + static_cast<std::size_t>(got);
  next = kBlockStart;
  return static_cast<unsigned char>(buffer[next++]);
}

}  // namespace surfmend
