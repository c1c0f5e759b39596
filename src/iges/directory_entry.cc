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

namespace {

constexpr std::uint64_t kEachByte = 0x0101010101010101U;
constexpr std::uint64_t kLowSevenBits = 0x7F7F7F7F7F7F7F7FU;
constexpr std::uint64_t kHighBits = 0x8080808080808080U;

// The high bit of each byte of `word` that is zero, and no other bit: no
// carry can pass from one byte to the next.
std::uint64_t zeroBytes(std::uint64_t word) {
  return ~(((word & kLowSevenBits) + kLowSevenBits) | word | kLowSevenBits);
}

// The value of a full eight-column field that is blanks followed by digits
// to its end, all eight columns at once; -1 for any other field. The first
// column is the lowest byte of the word.
int blanksThenDigits(const char* columns) {
  if constexpr (std::endian::native != std::endian::little) return -1;
  std::uint64_t word = 0;
  std::memcpy(&word, columns, sizeof word);
  const std::uint64_t blanks = zeroBytes(word ^ (kEachByte * ' '));
  // A digit is 0x30 to 0x39: high nibble 3, and a low nibble that stays
  // below 16 when 6 is added to it.
  const std::uint64_t offset = word ^ (kEachByte * '0');
  const std::uint64_t highNibble = offset & (kEachByte * 0xF0);
  const std::uint64_t lowNibbleOver9 =
      ((offset & (kEachByte * 0x0F)) + kEachByte * 0x06) & (kEachByte * 0x10);
  const std::uint64_t digits = zeroBytes(highNibble | lowNibbleOver9);
  // Every column is a blank or a digit, and no blank follows the first
  // digit.
  if ((blanks | digits) != kHighBits) return -1;
  const int leadingBlanks = std::countr_zero(digits) / 8;
  if (leadingBlanks == 8) return 0;
  if ((blanks >> (8 * leadingBlanks)) != 0) return -1;
  // The blanks read as zeros; then pairs, fours and the eight digits
  // combine.
  const std::uint64_t blankBytes =
      (std::uint64_t{1} << (8 * leadingBlanks)) - 1;
  std::uint64_t value =
      ((word & ~blankBytes) | (blankBytes & (kEachByte * '0'))) -
      kEachByte * '0';
  value = value * 10 + (value >> 8);
  constexpr std::uint64_t kPairs = 0x000000FF000000FFU;
  value = (((value & kPairs) * (100 + (std::uint64_t{1000000} << 32))) +
           (((value >> 16) & kPairs) * (1 + (std::uint64_t{10000} << 32)))) >>
          32;
  return static_cast<int>(value);
}

}  // namespace

int fieldValue(std::string_view columns) {
  // Nearly every field is blanks followed by digits to its end: read those
  // directly, anything else by the general rule.
  if (columns.size() == 8) {
    const int value = blanksThenDigits(columns.data());
    if (value >= 0) return value;
    return fieldValueOfAnyForm(columns);
  }
  std::size_t at = 0;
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
