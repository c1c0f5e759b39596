// The floors for any tool that must touch every line: reads the file once
// in 1 MiB blocks, finds each line end, and writes every byte once
// ("copy"), or builds each output line anew with a new sequence number in
// columns 74-80, as a repair that renumbers must ("build").
// Usage: surfmend_line_floor copy|build INPUT OUTPUT
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;

bool writeAll(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, data, count);
    if (written <= 0) return false;
    data += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s copy|build INPUT OUTPUT\n", argv[0]);
    return 2;
  }
  const bool build = std::string_view(argv[1]) == "build";
  const int input = ::open(argv[2], O_RDONLY | O_CLOEXEC);
  const int output =
      ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (input < 0 || output < 0) return 1;
  std::vector<char> in(kBlock + 128);
  std::vector<char> out(kBlock * 2);
  std::size_t held = 0;  // Bytes of an unfinished line at the front.
  std::size_t fill = 0;
  long lines = 0;
  for (;;) {
    const ssize_t got = ::read(input, in.data() + held, kBlock);
    if (got < 0) return 1;
    const std::size_t size = held + static_cast<std::size_t>(got);
    std::size_t at = 0;
    for (;;) {
      const void* const end = std::memchr(in.data() + at, '\n', size - at);
      if (end == nullptr) break;
      const auto length = static_cast<std::size_t>(
          static_cast<const char*>(end) - (in.data() + at) + 1);
      std::memcpy(out.data() + fill, in.data() + at, length);
      if (build && length >= 81) {
        char* const number = out.data() + fill + 73;
        long value = ++lines;
        for (int column = 6; column >= 0; --column, value /= 10) {
          number[column] = static_cast<char>('0' + value % 10);
        }
      }
      fill += length;
      at += length;
      if (fill >= kBlock) {
        if (!writeAll(output, out.data(), fill)) return 1;
        fill = 0;
      }
    }
    held = size - at;
    std::memmove(in.data(), in.data() + at, held);
    if (got == 0) break;
  }
  std::memcpy(out.data() + fill, in.data(), held);
  fill += held;
  if (!writeAll(output, out.data(), fill)) return 1;
  ::close(input);
  return ::close(output) == 0 ? 0 : 1;
}
