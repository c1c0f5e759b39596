#include "iges/input_line.h"

#include <algorithm>
#include <cstring>

namespace surfmend {
namespace {

bool endsLine(int c) { return c == '\n' || c == '\r' || c == InputStream::kEnd; }
bool isSkippedBetweenLines(int c) { return c == '\n' || c == '\r' || c == 0; }

}  // namespace

std::string_view InputLine::dataText() const {
  const auto size = static_cast<std::size_t>(dataLength());
  const void* const nul = std::memchr(text.data(), 0, size);
  if (nul == nullptr) return {text.data(), size};
  return {text.data(),
          static_cast<std::size_t>(static_cast<const char*>(nul) - text.data())};
}

std::string_view InputLine::columns(int first, int count) const {
  const int begin = std::clamp(first - 1, 0, length);
  const int end = std::clamp(first - 1 + count, begin, length);
  return {text.data() + begin, static_cast<std::size_t>(end - begin)};
}

char readLine(InputStream& input, InputLine& line) {
  line.length = 0;
  int c = input.get();
  while (!endsLine(c)) {
    // The 81st character ends the line unstored and begins the next one.
    if (line.length == InputLine::kMaxLength) break;
    line.text[static_cast<std::size_t>(line.length++)] = static_cast<char>(c);
    c = input.get();
  }
  line.text[static_cast<std::size_t>(line.length)] = '\0';
  while (isSkippedBetweenLines(c)) c = input.get();
  if (c != InputStream::kEnd) input.unget();

  line.letter = line.length >= InputLine::kLetterColumn
                    ? line.text[InputLine::kLetterColumn - 1]
                    : '\0';
  return line.letter;
}

}  // namespace surfmend
