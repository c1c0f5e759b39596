// Directory fields read and D lines written: the shortcuts against the
// general code, on many random fields: every width, every sign, the edges of
// each range.

#include "iges/directory_lines.h"

#include <array>
#include <random>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "iges/directory_entry.h"

namespace surfmend {
namespace {

// Values of every width from 1 to 10 digits, either sign, and the edges.
long randomValue(std::mt19937& random) {
  static constexpr long kEdges[] = {
      0,  1,        9,         10,         99999999,       100000000,
      -1, -9999999, -10000000, 2147483647, -2147483647 - 1};
  if (random() % 32 == 0) return kEdges[random() % std::size(kEdges)];
  // Mostly values that fit eight columns, so that many whole entries do.
  const bool wide = random() % 32 == 0;
  long value = 0;
  const int digits = 1 + static_cast<int>(random() % (wide ? 10 : 8));
  for (int i = 0; i < digits; ++i) {
    value = value * 10 + static_cast<long>(random() % 10);
  }
  value %= 2147483647L;
  return random() % 32 == 0 ? -value : value;
}

int randomInt(std::mt19937& random) {
  return static_cast<int>(randomValue(random));
}

TEST(DirectoryLinesTest, FieldValues) {
  const std::tuple<const char*, int> cases[] = {
      {"     144", 144},
      {"        ", 0},
      {"", 0},
      {"  12 34 ", 12},  // text after the digits ends the number
      {"+7      ", 7},
      {"  -5    ", -5},
      {"- 5     ", 0},  // a blank between sign and digits
      {"ABC12   ", 0},  // letters first
      {"12abc   ", 12},
      {"\t 99    ", 99},
      {"99999999", 99999999},
      {"-9999999", -9999999},
  };
  for (const auto& [columns, value] : cases) {
    SCOPED_TRACE(columns);
    EXPECT_EQ(fieldValue(columns), value);
  }
}

TEST(DirectoryLinesTest, FieldEndsAtNul) {
  const char columns[] = {'1', '2', '\0', '3', ' ', ' ', ' ', ' '};
  EXPECT_EQ(fieldValue({columns, sizeof columns}), 12);
}

TEST(DirectoryLinesTest, PlainFieldsReadAsTheGeneralRuleReadsThem) {
  std::mt19937 random(144);
  std::string alphabet = "          0123456789+-\t.Ex";
  alphabet += '\0';  // A field ends early at a NUL.
  // Neighbours of the blank and the digits, characters one bit away from a
  // digit ('!' and ')'), and bytes with the high bit set, which a
  // word-at-a-time reading must tell apart.
  alphabet += "/:!)\x10\x20\xa0\xb0\xb9\xf0\xff";
  for (int i = 0; i < 200000; ++i) {
    std::string field(static_cast<std::size_t>(random() % 9), ' ');
    for (char& c : field) c = alphabet[random() % alphabet.size()];
    if (random() % 2 == 0) {
      // The common form: blanks, then digits to the end.
      const std::size_t blanks = random() % (field.size() + 1);
      for (std::size_t k = 0; k < field.size(); ++k) {
        field[k] = k < blanks ? ' ' : static_cast<char>('0' + random() % 10);
      }
    }
    ASSERT_EQ(fieldValue(field), fieldValueOfAnyForm(field))
        << "field \"" << field << "\"";
  }
}

TEST(DirectoryLinesTest, EveryFullFieldOfBlanksDigitsAndTheirNeighbours) {
  // All full fields over the characters at the edges of the shortcut's
  // classes: blank, the lowest and highest digit, the characters next to
  // the digits, one a bit away from a digit ('!' is '1' without 0x10) and a
  // digit with the high bit set.
  const std::string alphabet = " 09/:!\xb1";
  const auto size = static_cast<int>(alphabet.size());
  std::string field(8, ' ');
  int count = 1;
  for (std::size_t i = 0; i < field.size(); ++i) count *= size;
  for (int n = 0; n < count; ++n) {
    for (int k = 0, rest = n; k < 8; ++k, rest /= size) {
      field[static_cast<std::size_t>(k)] =
          alphabet[static_cast<std::size_t>(rest % size)];
    }
    ASSERT_EQ(fieldValue(field), fieldValueOfAnyForm(field))
        << "field \"" << field << "\"";
  }
}

TEST(DirectoryLinesTest, PlainLinesAreTheGeneralLines) {
  std::mt19937 random(2026);
  int plain = 0;
  for (int i = 0; i < 100000; ++i) {
    DirectoryEntry entry;
    // The last odd number of every width, whose second line needs one
    // column more, now and then.
    static constexpr int kWidthEdges[] = {
        1, 9, 99, 999, 9999, 99999, 999999, 9999999, 99999999, 999999999};
    entry.sequence =
        random() % 16 == 0
            ? kWidthEdges[random() % std::size(kWidthEdges)]
            : (random() % 3 == 0 ? static_cast<int>(random() % 20000000) * 2 + 1
                                 : static_cast<int>(random() % 5000) * 2 + 1);
    entry.entityType = randomInt(random);
    entry.structure = randomInt(random);
    entry.lineFont = randomInt(random);
    entry.level = randomInt(random);
    entry.view = randomInt(random);
    entry.transform = randomInt(random);
    entry.labelDisplay = randomInt(random);
    entry.setStatus(randomInt(random));
    entry.lineWeight = randomInt(random);
    entry.color = randomInt(random);
    entry.parameterLineCount = randomInt(random);
    entry.form = randomInt(random);
    std::string label(random() % 9, ' ');
    for (char& c : label) c = static_cast<char>(' ' + random() % 95);
    entry.setLabel(label);
    entry.subscript = random() % 3 == 0 ? 0 : randomInt(random);
    const DirectoryLayout layout{randomValue(random), random() % 8 == 0,
                                 random() % 8 == 0,
                                 random() % 2 == 0 ? "\n" : "\r\n"};
    std::array<char, kDirectoryLinesRoom> fast{};
    std::array<char, kDirectoryLinesRoom> general{};
    const std::size_t fastLength =
        formatPlainDirectoryLines(entry, layout, fast.data());
    const std::size_t generalLength =
        formatDirectoryLines(entry, layout, general.data());
    if (fastLength == 0) continue;
    ++plain;
    ASSERT_EQ(std::string(fast.data(), fastLength),
              std::string(general.data(), generalLength))
        << "entry " << entry.sequence;
  }
  // Both kinds of entry were met.
  EXPECT_GT(plain, 100);
  EXPECT_LT(plain, 100000);
}

}  // namespace
}  // namespace surfmend
