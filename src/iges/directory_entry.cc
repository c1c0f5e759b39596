#include "iges/directory_entry.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace surfmend {
namespace {

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void DirectoryEntry::setStatus(int status) {
  // Held in 64 bits so that no product or difference can overflow.
  long long rest = status;
  blankStatus = static_cast<std::uint8_t>(rest / 1000000);
  rest -= static_cast<long long>(blankStatus) * 1000000;
  subordinateSwitch = static_cast<std::uint8_t>(rest / 10000);
  rest -= static_cast<long long>(subordinateSwitch) * 10000;
  entityUse = static_cast<std::uint8_t>(rest / 100);
  hierarchy = static_cast<std::uint8_t>(rest - 100 * (rest / 100));
}

long DirectoryEntry::statusNumber() const {
  return static_cast<long>(blankStatus) * 1000000 +
         static_cast<long>(subordinateSwitch) * 10000 +
         static_cast<long>(entityUse) * 100 + static_cast<long>(hierarchy);
}

std::string_view DirectoryEntry::labelText() const {
  return {label.data(), std::strlen(label.data())};
}

void DirectoryEntry::setLabel(std::string_view columns) {
  label.fill('\0');
  std::size_t i = 0;
  while (i < columns.size() && i + 1 < label.size() && columns[i] != '\0') {
    label[i] = columns[i];
    ++i;
  }
}

int fieldValueOfAnyForm(std::string_view columns) {
  const char* c = columns.data();
  const char* const end = c + columns.size();
  while (c != end && isWhiteSpace(*c)) ++c;
  bool negative = false;
  if (c != end && (*c == '+' || *c == '-')) {
    negative = *c == '-';
    ++c;
  }
  // Eight columns hold at most eight digits: no overflow is possible. A NUL
  // is no digit, so the field ends there too.
  int value = 0;
  for (; c != end && isDigit(*c); ++c) value = value * 10 + (*c - '0');
  return negative ? -value : value;
}

int fieldValue(std::string_view columns) {
  // Nearly every field is blanks followed by digits to its end: read those
  // directly, anything else by the general rule.
  std::size_t at = 0;
  if (std::endian::native == std::endian::little && columns.size() == 8) {
    // The first column that is not blank, found in one step: the lowest
    // byte of the word in which the field differs from eight blanks.
    std::uint64_t word = 0;
    std::memcpy(&word, columns.data(), sizeof word);
    const std::uint64_t notBlank = word ^ 0x2020202020202020U;
    if (notBlank == 0) return 0;
    at = static_cast<std::size_t>(std::countr_zero(notBlank) / 8);
  }
  while (at < columns.size() && columns[at] == ' ') ++at;
  int value = 0;
  std::size_t digits = at;
  for (; digits < columns.size() && isDigit(columns[digits]); ++digits) {
    value = value * 10 + (columns[digits] - '0');
  }
  if (digits == columns.size() && (digits > at || at == columns.size())) {
    return value;
  }
  return fieldValueOfAnyForm(columns);
}

}  // namespace surfmend
