#include "io/output_file.h"

#include <cstdint>
#include <cstring>

#include "platform/files.h"
#include "run/output_guard.h"

namespace surfmend {

OutputFile::OutputFile() : buffer(kBufferSize) {}

bool OutputFile::prepare(const char* name) {
  // From here on an interruption removes a new file that has a name.
  guardAgainstInterruptions();
  return take(replacement.create(name), name);
}

bool OutputFile::prepareInMirror(const char* root, const char* relative,
                                 const char* name) {
  guardAgainstInterruptions();
  return take(replacement.createInMirror(root, relative, name), name);
}

bool OutputFile::take(platform::Replacement::Route route, const char* name) {
  switch (route) {
    case platform::Replacement::Route::kReplace:
      replacing = true;
      return true;
    case platform::Replacement::Route::kInPlace:
      file = UniqueFd(platform::openForWriting(name));
      return file.valid();
    case platform::Replacement::Route::kRefused:
      break;
  }
  return false;
}

bool OutputFile::nameHoldsData() const {
  if (discarding) return false;
  if (replacing) return replacement.nameHoldsData();
  platform::FileIdentity identity;
  return file.valid() && platform::identifyFile(file.get(), identity) &&
         identity.kind == platform::FileKind::kRegular && identity.size > 0;
}

bool OutputFile::begin() {
  if (discarding || replacing || !file.valid()) return true;
  platform::FileIdentity identity;
  if (!platform::identifyFile(file.get(), identity)) return false;
  // Devices and pipes have nothing to empty, and an empty file needs no
  // truncation: on ext4, a truncated file starts writing back all of its
  // new contents when it is closed.
  if (identity.kind != platform::FileKind::kRegular) return true;
  if (identity.size != 0 && !platform::truncateToEmpty(file.get())) {
    return false;
  }
  armOutputGuard(file.get());
  return true;
}

bool OutputFile::startOver() {
  fill = 0;
  if (discarding) return true;
  if (!replacing || !platform::truncateToEmpty(replacement.descriptor())) {
    return false;
  }
  failed = false;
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
