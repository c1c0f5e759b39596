#include "iges/real_text.h"

#include <cmath>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

namespace surfmend {
namespace {

// The switch to an exponent depends on the digit count: at 15 digits 1.0E14 is still written out
// and 1.0E15 is not, while at 6 digits 1234567 already becomes 1.23457E06.
TEST(RealTextTest, ShortestFormTable) {
  const std::tuple<int, double, const char*> cases[] = {
      {15, 1.0, "1."},
      {15, 0.5, ".5"},
      {15, 0.05, "5.E-02"},
      {15, 0.01, "1.E-02"},
      {15, 123.456, "123.456"},
      {15, -2.5, "-2.5"},
      {15, 100.0, "100."},
      {15, 1.0E14, "100000000000000."},
      {15, 1.0E15, "1.E15"},
      {15, 1.234567890123456E15, "1.23456789012346E15"},
      {15, 0.0, "0."},
      // The sign of negative zero survives the conversion: it reads back
      // as negative zero.
      {15, -0.0, "-0."},
      {15, 1.0E-100, "1.E-100"},
      {15, 1.0 / 3.0, ".333333333333333"},
      {15, 0.30000000000000004, ".3"},
      {15, 9.9999999999999999, "10."},
      {15, -1.0E-5, "-1.E-05"},
      {15, 1.0E300, "1.E300"},
      {15, 5E-324, "4.94065645841247E-324"},
      {15, HUGE_VAL, "9.999E300"},
      {15, -HUGE_VAL, "-9.999E300"},
      {15, std::nan(""), "0."},
      {15, -std::nan(""), "0."},
      {6, 0.05, "5.E-02"},
      {6, 123456.0, "123456."},
      {6, 1234567.0, "1.23457E06"},
      {6, 0.5, ".5"},
      {6, 1.0 / 3.0, ".333333"},
      {6, HUGE_VAL, "9.999E300"},
      {17, 0.30000000000000004, ".30000000000000004"},
      {17, 0.1, ".10000000000000001"},
      {17, 1.0E16, "10000000000000000."},
      {17, 1.0E17, "1.E17"},
      // Infinity becomes the real 9.999E300, which 17 digits show in full.
      {17, -HUGE_VAL, "-9.9990000000000004E300"},
  };
  for (const auto& [digits, value, text] : cases) {
    // Some values recur with other digit counts, so the trace gives the count and the expected
    // text.
    SCOPED_TRACE(std::to_string(digits) + " digits, " + text);
    EXPECT_EQ(realText(value, digits), text);
  }
}

}  // namespace
}  // namespace surfmend
