#include "iges/running_number.h"

#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::printed;

TEST(RunningNumberTest, CountsLikeFormattingEachValue) {
  RunningNumber number(7);
  EXPECT_EQ(number.text(), "      0");
  for (long value = 1; value <= 12000; ++value) {
    number.increment();
    ASSERT_EQ(number.text(), printed("%7ld", value));
  }
}

// Past ten million the text needs eight columns, then nine: the last digit
// is counted as part of a word only while the text fits one.
TEST(RunningNumberTest, CountsAcrossTheWidthOfAWord) {
  RunningNumber number(7);
  for (long value = 1; value <= 100'000'020; ++value) {
    number.increment();
    if (value % 1'000'003 == 0 || value % 10'000'000 < 20 ||
        value % 10'000'000 > 9'999'980) {
      ASSERT_EQ(number.text(), printed("%7ld", value));
    }
  }
}

TEST(RunningNumberTest, WidensPastItsColumns) {
  RunningNumber number(2);
  for (long value = 1; value <= 1005; ++value) {
    number.increment();
    ASSERT_EQ(number.text(), printed("%2ld", value));
    ASSERT_EQ(number.value(), value);
  }
}

}  // namespace
}  // namespace surfmend
