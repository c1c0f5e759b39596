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
  while (count-- > 0) character(' ');
  return *this;
}

LineBuilder& LineBuilder::character(char c) {
  append(&c, 1);
  return *this;
}

LineBuilder& LineBuilder::number(long value, int width) {
  std::array<char, 24> digits{};
  const auto result =
      std::to_chars(digits.data(), digits.data() + digits.size(), value);
  const auto size = static_cast<int>(result.ptr - digits.data());
  blanks(width - size);
  append(digits.data(), static_cast<std::size_t>(size));
  return *this;
}

LineBuilder& LineBuilder::zeroFilled(long value, int digitCount) {
  std::array<char, 24> digits{};
  const bool negative = value < 0;
  // The magnitude in unsigned arithmetic: LONG_MIN has no positive twin.
  const unsigned long magnitude =
      negative ? 0UL - static_cast<unsigned long>(value)
               : static_cast<unsigned long>(value);
  const auto result =
      std::to_chars(digits.data(), digits.data() + digits.size(), magnitude);
  const auto size = static_cast<int>(result.ptr - digits.data());
  if (negative) character('-');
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
