/*
 * Keeps one owner per descriptor: fd becomes -1 as soon as it is handed over or closed, even when
 * the close fails.
 */
#include "platform/unique_fd.h"

#include "platform/files.h"

namespace surfmend {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd = other.release();
  }
  return *this;
}

int UniqueFd::release() {
  const int released = fd;
  fd = -1;
  return released;
}

bool UniqueFd::reset() {
  if (fd < 0) return true;
  const bool closed = platform::closeFile(fd);
  fd = -1;
  return closed;
}

}  // namespace surfmend
