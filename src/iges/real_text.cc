#include "iges/real_text.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace surfmend {

std::string realText(double value, int digits) {
  if (std::isinf(value)) {
    value = std::signbit(value) ? -9.999E300 : 9.999E300;
  } else if (std::isnan(value)) {
    value = 0.0;
  }
  std::array<char, 32> format{};
  std::snprintf(format.data(), format.size(), "%%+%d.%dE", digits + 6,
                digits - 1);
  // Sign, digit, point, digits - 1 more, 'E', and an exponent of up to five
  // characters: 17 digits need 25 characters at most.
  std::array<char, 48> converted{};
  // NOLINTNEXTLINE(clang-diagnostic-format-nonliteral): built just above.
  std::snprintf(converted.data(), converted.size(), format.data(), value);
  // The conversion reads "+d.dddE+xx" with p = digits: t[0] is the sign,
  // t[1] the first digit, t[2] the point, t[3] to t[p + 1] the other p - 1
  // digits, t[p + 2] the 'E', and the signed exponent starts at t[p + 3].
  const std::string_view t(converted.data());

  const auto p = static_cast<std::size_t>(digits);
  const int exponent = std::atoi(t.data() + p + 3);
  std::string mantissa;
  mantissa += t[1];
  mantissa += t.substr(3, p - 1);

  const bool writeExponent = exponent <= -2 || exponent >= digits;
  const std::size_t beforePoint =
      writeExponent ? 1 : static_cast<std::size_t>(exponent + 1);
  std::size_t end = mantissa.size();
  while (end > beforePoint && mantissa[end - 1] == '0') --end;

  std::string text;
  if (t[0] == '-') text += '-';
  text.append(mantissa, 0, beforePoint);
  text += '.';
  text.append(mantissa, beforePoint, end - beforePoint);
  if (writeExponent) {
    std::array<char, 16> suffix{};
    std::snprintf(suffix.data(), suffix.size(), "E%2.2d", exponent);
    text += suffix.data();
  }
  return text;
}

}  // namespace surfmend
