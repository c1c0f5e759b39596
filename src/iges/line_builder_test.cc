/*
 * Holds the numeric fields against what printf gives for the same value, and the text fields
 * against literal lines.
 */
#include "iges/line_builder.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::printed;

TEST(LineBuilderTest, FieldsMatchTheirPrintfConversions) {
  // Values on both sides of the field's edge: 12345678 just fills width 8, while -12345678 needs
  // nine characters and widens the line. LONG_MIN has a magnitude that no long can hold.
  const long values[] = {0,         7,        -7,        12345678,
                         123456789, -1234567, -12345678, 99999999,
                         INT_MAX,   INT_MIN,  LONG_MAX,  LONG_MIN};
  for (const long value : values) {
    SCOPED_TRACE(value);
    EXPECT_EQ(LineBuilder().number(value, 8).view(), printed("%8ld", value));
    EXPECT_EQ(LineBuilder().number(value, 7).view(), printed("%7ld", value));
    EXPECT_EQ(LineBuilder().zeroFilled(value, 8).view(),
              printed("%8.8ld", value));
  }
}

TEST(LineBuilderTest, TextIsRightAligned) {
  EXPECT_EQ(LineBuilder().text("AB", 8).view(), "      AB");
  EXPECT_EQ(LineBuilder().text("ABCDEFGH", 8).view(), "ABCDEFGH");
  // An empty value still takes up its whole field.
  EXPECT_EQ(LineBuilder().text("", 3).view(), "   ");
  EXPECT_EQ(LineBuilder().raw("x").blanks(2).character('y').view(), "x  y");
}

}  // namespace
}  // namespace surfmend
