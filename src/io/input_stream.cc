#include "io/input_stream.h"

#include <utility>

#include "io/memory_marks.h"
#include "io/messages.h"
#include "platform/files.h"
#include "run/diagnostics.h"

namespace surfmend {

InputStream::InputStream() : buffer(kBufferSize) {
  markUnfilled(buffer.get(), kBufferSize);
}

bool InputStream::open(const char* name, bool storedOnly) {
  adopt(UniqueFd(storedOnly ? platform::openStoredForReading(name)
                            : platform::openForReading(name)),
        name);
  return file.valid();
}

void InputStream::adopt(UniqueFd fd, const char* name) {
  file = std::move(fd);
  path = name;
  next = 0;
  filled = 0;
  bufferOffset = 0;
  exhausted = false;
  stored = file.valid() && platform::identifyFile(file.get(), opened) &&
           opened.kind == platform::FileKind::kRegular;
}

bool InputStream::unchangedSinceOpened() const {
  if (!stored) return true;
  platform::FileIdentity now;
  return platform::identifyFile(file.get(), now) &&
         platform::unchangedSince(now, opened);
}

int InputStream::getSlow() {
  if (exhausted) return kEnd;
  bufferOffset += static_cast<std::int64_t>(filled);
  markFillable(buffer.get(), kBufferSize);
  const std::int64_t got =
      platform::readSome(file.get(), buffer.get(), kBufferSize);
  filled = got > 0 ? static_cast<std::size_t>(got) : 0;
  markUnfilled(buffer.get() + filled, kBufferSize - filled);
  if (got < 0) fatal(messages::kCannotRead, path.c_str());
  next = 0;
  if (got == 0) {
    exhausted = true;
    return kEnd;
  }
  return static_cast<unsigned char>(buffer[next++]);
}

}  // namespace surfmend
