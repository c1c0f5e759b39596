#ifndef SURFMEND_IGES_RUNNING_NUMBER_H_
#define SURFMEND_IGES_RUNNING_NUMBER_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "iges/line_builder.h"

namespace surfmend {

// A line number as its right-aligned text ("%7ld"), counted up in place:
// formatting it afresh for every line of a large file would cost more than
// copying the line. Starts at 0.
class RunningNumber {
 public:
  explicit RunningNumber(int columns) : width(columns) { setText(); }

  void increment() {
    ++current;
    if (incrementLastDigitAsWord()) return;
    for (std::size_t i = length; i-- > 0;) {
      char& digit = digits[i];
      if (digit == '9') {
        digit = '0';
        continue;
      }
      digit = digit == ' ' ? '1' : static_cast<char>(digit + 1);
      return;
    }
    setText();  // All nines: the number needs one column more.
  }

  long value() const { return current; }
  std::string_view text() const { return {digits.data(), length}; }

 private:
  // Nine times in ten only the last digit changes. Done as one load and one
  // store of the whole text, so that a reader's copy of it right after does
  // not wait for a single-byte store to drain.
  bool incrementLastDigitAsWord() {
    if constexpr (std::endian::native != std::endian::little) return false;
    constexpr std::size_t kWord = sizeof(std::uint64_t);
    if (length > kWord) return false;
    std::uint64_t word = 0;
    std::memcpy(&word, digits.data(), kWord);
    const auto shift = static_cast<unsigned>(8 * (length - 1));
    const auto last = static_cast<char>((word >> shift) & 0xFF);
    if (last < '0' || last >= '9') return false;
    word += std::uint64_t{1} << shift;
    std::memcpy(digits.data(), &word, kWord);
    return true;
  }

  void setText() {
    LineBuilder line;
    const std::string_view text = line.number(current, width).view();
    text.copy(digits.data(), text.size());
    length = text.size();
  }

  int width;
  long current = 0;
  std::array<char, 24> digits{};
  std::size_t length = 0;
};

}  // namespace surfmend

#endif  // SURFMEND_IGES_RUNNING_NUMBER_H_
