#include "io/unique_fd.h"

#include <unistd.h>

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
  // No retry on EINTR: on Linux the descriptor is closed either way.
  const bool closed = ::close(fd) == 0;
  fd = -1;
  return closed;
}

}  // namespace surfmend
