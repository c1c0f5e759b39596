#ifndef SURFMEND_IO_RUNNING_NUMBER_H_
#define SURFMEND_IO_RUNNING_NUMBER_H_

#include <array>
#include <cstddef>
#include <string_view>

#include "io/line_builder.h"

namespace surfmend {

// A line number as its right-aligned text ("%7ld"), counted up in place:
// formatting it afresh for every line of a large file would cost more than
// copying the line. Starts at 0.
class RunningNumber {
 public:
  explicit RunningNumber(int columns) : width(columns) { setText(); }

  void increment() {
    ++current;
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

#endif  // SURFMEND_IO_RUNNING_NUMBER_H_
