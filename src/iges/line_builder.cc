/*
 * Lays the fields of one line left to right in a fixed buffer: each method pads through blanks()
 * or character() and passes its characters to append(). Both append() and blanks() cut at the room
 * left, so a line that outgrows the buffer loses its tail and nothing is written past the end.
 * Each field method returns the builder, so calls chain in column order.
 */
#include "iges/line_builder.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace surfmend {

void LineBuilder::append(const char* data, std::size_t count) {
  count = std::min(count, buffer.size() - length);
  std::memcpy(buffer.data() + length, data, count);
  length += count;
}

LineBuilder& LineBuilder::blanks(int count) {
  if (count <= 0) return *this;
  const std::size_t size =
      std::min(static_cast<std::size_t>(count), buffer.size() - length);
  std::memset(buffer.data() + length, ' ', size);
  length += size;
  return *this;
}

LineBuilder& LineBuilder::character(char c) {
  append(&c, 1);
  return *this;
}

LineBuilder& LineBuilder::number(long value, int width) {
  // Digits from the last one back: this runs for every field of every line.
  std::array<char, 24> digits;
  char* first = digits.data() + digits.size();
  unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value)
                                      : static_cast<unsigned long>(value);
  // Runs at least once, so that 0 gives the digit "0" and not an empty field.
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--first = '-';
  const auto size = static_cast<int>(digits.data() + digits.size() - first);
  // -7 in width 8 has size 2, so six blanks go first; a value wider than its field gives a
  // negative count, which blanks() ignores.
  blanks(width - size);
  append(first, static_cast<std::size_t>(size));
  return *this;
}

LineBuilder& LineBuilder::zeroFilled(long value, int digitCount) {
  std::array<char, 24> digits{};
  const bool negative = value < 0;
  // The magnitude in unsigned arithmetic: LONG_MIN has no positive twin.
  const unsigned long magnitude = negative
                                      ? 0UL - static_cast<unsigned long>(value)
                                      : static_cast<unsigned long>(value);
  const auto result =
      std::to_chars(digits.data(), digits.data() + digits.size(), magnitude);
  const auto size = static_cast<int>(result.ptr - digits.data());
  if (negative) character('-');
  // The sign stands outside `digitCount`: -7 with 8 digits gives "-00000007", nine characters.
  for (int i = size; i < digitCount; ++i) character('0');
  append(digits.data(), static_cast<std::size_t>(size));
  return *this;
}

LineBuilder& LineBuilder::text(std::string_view value, int width) {
  blanks(width - static_cast<int>(value.size()));
  append(value.data(), value.size());
  return *this;
}

LineBuilder& LineBuilder::raw(std::string_view value) {
  append(value.data(), value.size());
  return *this;
}

}  // namespace surfmend
