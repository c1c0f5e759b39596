#ifndef SURFMEND_IGES_LINE_BUILDER_H_
#define SURFMEND_IGES_LINE_BUILDER_H_

#include <array>
#include <cstddef>
#include <string_view>

namespace surfmend {

// Builds one output line from fixed-width fields, character for character
// as the matching printf conversions would, without parsing a format for
// every line: number(v, 8) is "%8ld", zeroFilled(v, 8) is "%8.8ld",
// text(s, 72) is "%72s". A value wider than its field widens the line, as
// printf does.
class LineBuilder {
 public:
  LineBuilder& number(long value, int width);
  LineBuilder& zeroFilled(long value, int digitCount);
  LineBuilder& text(std::string_view value, int width);
  LineBuilder& raw(std::string_view value);
  LineBuilder& blanks(int count);
  LineBuilder& character(char c);

  std::string_view view() const { return {buffer.data(), length}; }

 private:
  void append(const char* data, std::size_t count);

  // Room for the widest line any field combination can make.
  std::array<char, 512> buffer;  // Only the first `length` bytes are set.
  std::size_t length = 0;
};

}  // namespace surfmend

#endif  // SURFMEND_IGES_LINE_BUILDER_H_
