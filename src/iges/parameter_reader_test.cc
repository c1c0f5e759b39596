/*
 * Checks that free-format parameter text reads back as the expected strings, integers and reals,
 * using IgesFile objects loaded from text built in memory. The helpers cut the text into 64-column
 * parameter lines behind a Global section and load it; a directory entry then makes some of those
 * lines the current region, from which the values are read in order. Each test builds its own
 * files, so none depends on another. Besides values, some tests bound the characters taken from
 * the store or the time spent, and the last ones cover the delimiters and the Global section, one
 * of them with a corpus file that may be absent.
 */
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "iges/iges_file.h"
#include "iges/messages.h"
#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::globalSection;
using testing_support::kGlobal;
using testing_support::line;
using testing_support::loadText;
using testing_support::parameterLine;

// A file whose parameter store holds `text`, 64 columns a line, the last
// line padded with blanks. Returns the number of lines through `lineCount`.
std::unique_ptr<IgesFile> fileWithParameterText(
    const std::string& text, int& lineCount,
    std::string_view global = kGlobal) {
  std::string contents = globalSection(global);
  lineCount = 0;
  // The `at == 0` test gives an empty text one blank parameter line, so `lineCount` is at least 1
  // and a region over the text is never empty.
  for (std::size_t at = 0; at < text.size() || at == 0; at += 64) {
    contents += parameterLine(text.substr(at, 64), 1, ++lineCount) + "\n";
  }
  auto file = std::make_unique<IgesFile>();
  loadText(*file, contents);
  return file;
}

// `pointer` counts parameter lines from 1, so pointer 3 starts the region at character 128 of the
// store. Type and sequence matter only to the type check; tests that seek without it leave the
// defaults.
DirectoryEntry regionEntry(int pointer, int lineCount, int type = 0,
                           int sequence = 1) {
  DirectoryEntry entry;
  entry.sequence = sequence;
  entry.entityType = type;
  entry.parameterPointer = pointer;
  entry.parameterLineCount = lineCount;
  return entry;
}

// Reader set on `text` as one region of whole lines.
std::unique_ptr<IgesFile> readerOn(const std::string& text,
                                   std::string_view global = kGlobal) {
  int lines = 0;
  auto file = fileWithParameterText(text, lines, global);
  // The region covers the blank padding of the last line too: a text of 5 characters is read as
  // 64, with NUL only after the last blank.
  file->seekParameters(regionEntry(1, lines), false);
  return file;
}

using Value = std::variant<std::string, std::int32_t, double>;

// Any kind other than 's' and 'i' is read as a real, so a mistyped letter in a table shows up as a
// wrong alternative, not as an error.
Value readValue(IgesFile& file, char kind) {
  switch (kind) {
    case 's':
      return file.readString();
    case 'i':
      return file.readInt();
    default:
      return file.readReal();
  }
}

// Exact comparison: reals bit for bit, so that -0.0 differs from 0.0.
bool sameValue(const Value& a, const Value& b) {
  // Values of different alternatives are unequal, even 0 and 0.0. The check must come first:
  // std::get<double>(b) throws when `b` holds something else.
  if (a.index() != b.index()) return false;
  if (const double* x = std::get_if<double>(&a)) {
    return std::bit_cast<std::uint64_t>(*x) ==
           std::bit_cast<std::uint64_t>(std::get<double>(b));
  }
  return a == b;
}

std::string show(const Value& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return "\"" + *s + "\"";
  if (const auto* i = std::get_if<std::int32_t>(&value))
    return std::to_string(*i);
  // Seventeen significant digits tell any two doubles apart, so a failure that differs in the last
  // bit, such as 0.3 against 0.30000000000000004, is visible in the message.
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", std::get<double>(value));
  return text;
}

// `kinds` has one letter for each expected value. The loop runs over `expected` and indexes
// `kinds` with the same position, so `kinds` must not be the shorter one.
struct ReaderCase {
  std::string text;
  const char* kinds;
  std::vector<Value> expected;
};

TEST(ParameterReaderTest, ReaderTable) {
  using S = std::string;
  // A real consumes the character that ends it, whereas strings and integers go on to the next
  // delimiter. In "1.5 ,2.5;" the blank ends 1.5, the next real finds the comma and yields 0.0,
  // and only the third is 2.5. For 0.3 the digits give (0 + 3) * 0.1, hence 0.30000000000000004.
  // In the row with 29 zeros after the point, the integer zero and those zeros fill the 30 stored
  // digits, so the 5 is dropped.
  const ReaderCase cases[] = {
      {"144,1,0,1;", "iiiii", {144, 1, 0, 1, 0}},
      {",,", "ss", {S(), S()}},
      {",,", "ii", {0, 0}},
      {",,", "rr", {0.0, 0.0}},
      {"1.5 ,2.5;", "rrr", {1.5, 0.0, 2.5}},
      {"1 ,2;", "ii", {1, 2}},
      {"2.5E2,", "r", {250.0}},
      {"2.5e2,", "r", {250.0}},
      {"2.5D2,", "r", {250.0}},
      {"2.5d2,", "r", {250.0}},
      {"1.0E-2,", "r", {0.010000000000000002}},
      {"0.3,", "r", {0.30000000000000004}},
      {"12.5,", "r", {12.5}},
      {"1.5E,", "r", {1.5}},
      {"-0.0,", "r", {-0.0}},
      {"-0,", "r", {-0.0}},
      {"0." + S(29, '0') + "5,", "r", {0.0}},
      {"1.5,", "i", {1}},
      {"- 5,", "i", {0}},
      {"+7,", "i", {7}},
      {"-12,+3,", "ii", {-12, 3}},
      {"5HA,B;C,2HXY;", "ss", {S("A,B;C"), S("XY")}},
      {"1H,,1H;,6HSENDER,", "sss", {S(","), S(";"), S("SENDER")}},
      {"3XABC,", "s", {S("ABC")}},
      {"ABC,7,", "si", {S(), 7}},
      {"  4HAB C  ,5,", "si", {S("AB C"), 5}},
      {"10HABC;", "si", {S("ABC;      "), 0}},
      {"3HAB;", "si", {S("AB;"), 0}},
      {"144,1;2,3", "iiii", {144, 1, 0, 0}},
      {"1.5;2.5", "rr", {1.5, 0.0}},
      {"1.5E+2;", "rr", {150.0, 0.0}},
      {"7;", "si", {S(), 0}},
      {"3;ABC", "s", {S()}},
      {".5,-.25,", "rr", {0.5, -0.25}},
      {"1.E3 ,", "rr", {1000.0, 0.0}},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.text + " read as " + c.kinds);
    // A fresh file for each row is needed because a record delimiter shortens the region for all
    // later reads.
    auto file = readerOn(c.text);
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      const Value got = readValue(*file, c.kinds[i]);
      EXPECT_TRUE(sameValue(got, c.expected[i]))
          << "value " << i << ": got " << show(got) << ", want "
          << show(c.expected[i]);
    }
  }
}

TEST(ParameterReaderTest, CountOfZeroReadsNothing) {
  auto file = readerOn("5,6,");
  // An empty span makes no reads, so the position must still be at the 5 afterwards.
  file->readInts({});
  file->readReals({});
  // Starting from -1 keeps a slot that was never written apart from one that received 0, the empty
  // value.
  std::int32_t values[2] = {-1, -1};
  file->readInts(values);
  EXPECT_EQ(values[0], 5);
  EXPECT_EQ(values[1], 6);
}

TEST(ParameterReaderTest, IntegersWrapAroundModulo32Bits) {
  // 4294967297 is 2^32 + 1 and leaves 1. For -2147483649 the digits accumulate to 2^31 + 1, and
  // negating that modulo 2^32 gives 2^31 - 1. The smallest int is written as a subtraction because
  // the literal 2147483648 does not fit an int.
  const std::tuple<const char*, std::int32_t> cases[] = {
      {"2147483647,", 2147483647},
      {"2147483648,", -2147483647 - 1},
      {"4294967297,", 1},
      {"-2147483649,", 2147483647},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(readerOn(text)->readInt(), value);
  }
}

TEST(ParameterReaderTest, HugeExponentsSaturateAndEndQuickly) {
  // The work is in the scaling, which no count shows: the bound is about
  // 50 times the time measured under the sanitizers, so it catches only a
  // scaling that runs through the whole exponent.
  const auto start = std::chrono::steady_clock::now();
  // Scaling 1 by ten reaches infinity after 309 steps and stops there. The 14-digit exponent first
  // saturates at the largest int, a negative exponent stops once the value underflows to zero, and
  // a zero mantissa stops before the first step.
  EXPECT_EQ(readerOn("1.E2147483647,")->readReal(), HUGE_VAL);
  EXPECT_EQ(readerOn("-1.E99999999999999,")->readReal(), -HUGE_VAL);
  EXPECT_EQ(readerOn("1.E-2147483647,")->readReal(), 0.0);
  EXPECT_EQ(readerOn("0.E2147483647,")->readReal(), 0.0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(ParameterReaderTest, LongIntegerPartKeepsItsMagnitude) {
  // 40 integer digits: 30 are stored, the other ten still scale.
  const double value = readerOn("1" + std::string(39, '0') + ".,")->readReal();
  // The tolerance is relative because the weights above 10^22 and the ten extra multiplications
  // each may round.
  EXPECT_NEAR(value / 1e39, 1.0, 1e-14);
  const double overflow =
      readerOn("9" + std::string(400, '9') + ",")->readReal();
  EXPECT_EQ(overflow, HUGE_VAL);
}

// A count past the largest int stops there, never wraps around: 2^32 + 1
// would otherwise read as a count of 1.
TEST(ParameterReaderTest, HugeHollerithCountReadsWhatTheRegionHolds) {
  for (const std::string count : {"99999999999", "4294967297"}) {
    SCOPED_TRACE(count);
    auto file = readerOn(count + "HAB,");
    const std::string text = file->readString();
    // The count, the H and "AB," take count.size() + 4 of the 64 columns, and the blanks up to the
    // region's end belong to the string. For the 11-digit count that is 49 blanks. The comma is
    // text here, not a delimiter, because the count covers it.
    EXPECT_EQ(text, "AB," + std::string(64 - count.size() - 4, ' '));
    EXPECT_EQ(file->readInt(), 0);
  }
}

TEST(ParameterReaderTest, StringEndsAtNulButConsumesItsCount) {
  // The NUL is appended as a char because a single literal would be cut off at it. The count of 6
  // covers A, B, NUL, C, D and E: the text stops at the NUL, but the other characters are still
  // consumed, so the comma that follows ends the field and 7 comes next.
  const std::string text = std::string("6HAB") + '\0' + "CDE,7,";
  auto file = readerOn(text);
  EXPECT_EQ(file->readString(), "AB");
  EXPECT_EQ(file->readInt(), 7);
}

TEST(ParameterReaderTest, NextCharServesTheRegionThenNul) {
  auto file = readerOn("AB");
  std::string served;
  char c = 'x';
  for (int i = 0; i < 64; ++i) {
    EXPECT_FALSE(file->nextChar(c));
    served += c;
  }
  EXPECT_EQ(served, "AB" + std::string(62, ' '));
  EXPECT_TRUE(file->nextChar(c));
  EXPECT_EQ(c, '\0');
  EXPECT_TRUE(file->nextChar(c));
}

TEST(ParameterReaderTest, RecordEndingInColumn64ReadsNothingBeyond) {
  const std::string first = std::string(60, ' ') + "123,";
  int lines = 0;
  // The digits 1234 fill columns 61 to 64 and 999 follows directly in the store. Only the limit of
  // the one-line region separates them; a reader that ignored it would return 1234999.
  auto file = fileWithParameterText(first.substr(0, 63) + "4" + "999,", lines);
  file->seekParameters(regionEntry(1, 1), false);
  EXPECT_EQ(file->readInt(), 1234);
  EXPECT_EQ(file->readInt(), 0);  // Line 2 is another region.
}

TEST(ParameterReaderTest, RegionPastTheStoreYieldsCode255ThenNul) {
  int lines = 0;
  auto file = fileWithParameterText("1,", lines);
  file->seekParameters(regionEntry(2, 1), false);
  char c = '\0';
  EXPECT_FALSE(file->nextChar(c));
  // The cast matters where plain char is signed: the character would then compare as -1.
  EXPECT_EQ(static_cast<unsigned char>(c), 255);
  for (int i = 1; i < 64; ++i) file->nextChar(c);
  EXPECT_TRUE(file->nextChar(c));
  EXPECT_EQ(c, '\0');
}

TEST(ParameterReaderTest, HugeRegionsPastTheStoreCostNoTimePerCharacter) {
  int lines = 0;
  auto file = fileWithParameterText("144,1,0,0,5;", lines);
  // The pointers cover a stored line, the line just after it, two values below 1, which
  // seekParameters() turns into the largest possible offset, and a line far beyond the data.
  for (const int pointer : {1, 2, 0, -5, 99999999}) {
    SCOPED_TRACE(pointer);
    file->seekParameters(regionEntry(pointer, 99999999), false);
    if (pointer == 1) {
      for (int i = 0; i < 5; ++i) file->readInt();
    }
    // After pointer 1 these reads follow the record delimiter. For the other pointers the first
    // read meets character 255, which is neither digit nor delimiter, and the skip to the next
    // delimiter jumps to the region's limit, so later reads get NUL.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(file->readInt(), 0);
    EXPECT_EQ(file->readString(), "");
  }
  // Five regions of 6.4 GB each: only the one stored line is ever read.
  EXPECT_LE(file->reader().charactersRead(), 5 * 64);
}

// The value a run of digits has as a 32-bit integer that wraps around,
// computed digit by digit.
std::int32_t wrappedValue(const std::string& digits) {
  // Unsigned arithmetic wraps by definition; the same sum in a signed int would be undefined once
  // it overflowed.
  std::uint32_t value = 0;
  for (const char c : digits)
    value = value * 10U + static_cast<std::uint32_t>(c - '0');
  return static_cast<std::int32_t>(value);
}

std::string randomDigits(std::size_t count, unsigned seed) {
  std::string digits;
  for (std::size_t i = 0; i < count; ++i) {
    // The same seed gives the same digits, so a failing case can be repeated. The digit is taken
    // from the upper bits because the low bits of such a generator repeat after short cycles.
    seed = seed * 1103515245U + 12345U;
    digits += static_cast<char>('0' + (seed >> 16) % 10);
  }
  return digits;
}

// Long scans jump over whole lines; the values must be those of reading
// every character.
TEST(ParameterReaderTest, LongRunsReadAsEveryCharacterWouldGive) {
  // 4000 digits stay below the 4096 characters after which a jump is tried, and the other lengths
  // go beyond it. 6400 is exactly 100 lines, and 6463 is one short of 101. The offsets shift where
  // the run begins and ends within a line, since jumps start only at a line boundary.
  for (const std::size_t length : {4000UL, 5000UL, 6400UL, 6463UL, 20000UL}) {
    for (const std::size_t offset : {0UL, 9UL, 63UL}) {
      SCOPED_TRACE(std::to_string(length) + " digits from column " +
                   std::to_string(offset + 1));
      const std::string digits =
          randomDigits(length, static_cast<unsigned>(length + offset));
      // The 9000 blanks and the 7000 letters are also longer than 4096, so one text takes all
      // three scans that can jump: digits, blanks and text without a delimiter.
      const std::string text = std::string(offset, ' ') + digits + ",7," +
                               std::string(9000, ' ') + "8," +
                               std::string(7000, 'x') + ",9;";
      auto file = readerOn(text);
      EXPECT_EQ(file->readInt(), wrappedValue(digits));
      EXPECT_EQ(file->readInt(), 7);
      EXPECT_EQ(file->readInt(), 8);  // After a long run of blanks.
      EXPECT_EQ(file->readInt(), 0);  // Through a long run without delimiters.
      EXPECT_EQ(file->readInt(), 9);
      EXPECT_EQ(file->readInt(), 0);
    }
  }
}

// A NUL ends a scan for the next delimiter as a delimiter would: one inside
// a long run of text, in any column of a line the scan would jump over,
// must stop it there.
TEST(ParameterReaderTest, NulInsideALongRunEndsTheField) {
  for (const std::size_t at : {std::size_t{64} * 70, std::size_t{64} * 70 + 37,
                               std::size_t{64} * 71 - 1}) {
    SCOPED_TRACE("NUL at " + std::to_string(at));
    std::string run(9000, 'x');
    // Two characters precede the run, so index 4480 of it is character 4482 of the text. The scan
    // may jump from the first line boundary after 4096 characters, which puts the NUL among the
    // lines open to a jump.
    run[at] = '\0';
    auto file = readerOn("1," + run + ",9;");
    EXPECT_EQ(file->readInt(), 1);
    // A NUL stops the scan but leaves the region's limit alone, unlike a record delimiter. That is
    // why the next read goes on with the letters behind it.
    EXPECT_EQ(file->readInt(), 0);  // The text up to the NUL.
    EXPECT_EQ(file->readInt(), 0);  // The text after it.
    EXPECT_EQ(file->readInt(), 9);
  }
}

TEST(ParameterReaderTest, LongRunCutByTheRegionLimit) {
  const std::string digits = randomDigits(std::size_t{64} * 200, 7);
  int lines = 0;
  auto file = fileWithParameterText(digits + ",5;", lines);
  // With 70 lines the region ends after 4480 digits. At the line boundary 4160 there are 320
  // characters left, so the jump takes 288 and the last 32 digits are read one by one; they alone
  // decide the wrapped value.
  for (const int count : {70, 100, 150, 199}) {
    SCOPED_TRACE(count);
    file->seekParameters(regionEntry(1, count), false);
    EXPECT_EQ(file->readInt(),
              wrappedValue(digits.substr(
                  0, std::size_t{64} * static_cast<std::size_t>(count))));
    EXPECT_EQ(file->readInt(), 0);
    file->seekParameters(regionEntry(3, count), false);
    EXPECT_EQ(file->readInt(),
              wrappedValue(digits.substr(
                  128, std::size_t{64} * static_cast<std::size_t>(count))));
  }
}

TEST(ParameterReaderTest, ManyEntriesIntoOneLongRunCostLittle) {
  const std::string digits = randomDigits(std::size_t{64} * 5000, 11);
  int lines = 0;
  auto file = fileWithParameterText(digits + ";", lines);
  // Every start leaves more than 32 digits to the run's end: one value.
  const std::int32_t expected = wrappedValue(digits);
  for (int entry = 0; entry < 2000; ++entry) {
    file->seekParameters(regionEntry(1 + entry, 99999999), false);
    ASSERT_EQ(file->readInt(), expected);
  }
  // Each scan reads its first 4096 digits one by one, then jumps to the
  // last lines of the run: about 4200 characters, not 320000.
  EXPECT_LE(file->reader().charactersRead(), 2000 * (4096 + 4 * 64));
}

TEST(ParameterReaderTest, SeekParametersWithTypeCheck) {
  int lines = 0;
  auto file = fileWithParameterText("126,11,22;", lines);
  // `second` is the integer read after the check, which has consumed the type. A line count of 0
  // makes an empty region whose type reads as 0, so it warns for type 144 but not for type 0. The
  // regions outside the store also read as type 0.
  const std::tuple<const char*, DirectoryEntry, std::string, std::int32_t>
      cases[] = {
          {"matching", regionEntry(1, 1, 126, 57), "", 11},
          {"mismatching", regionEntry(1, 1, 144, 57),
           "Type Mismatch between DE & PD @DE=57\n", 11},
          {"line count 0", regionEntry(1, 0, 144, 3),
           "Type Mismatch between DE & PD @DE=3\n", 0},
          {"line count 0, type 0", regionEntry(1, 0, 0, 3), "", 0},
          {"past the store", regionEntry(5, 1, 144, 9),
           "Type Mismatch between DE & PD @DE=9\n", 0},
          {"pointer 0", regionEntry(0, 1, 144, 11),
           "Type Mismatch between DE & PD @DE=11\n", 0},
      };
  for (const auto& [name, entry, message, second] : cases) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStderr();
    file->seekParameters(entry, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
    EXPECT_EQ(file->readInt(), second);
  }
  // Without the check nothing is consumed, so the type itself is the first integer.
  file->seekParameters(regionEntry(1, 1, 144, 57), false);
  EXPECT_EQ(file->readInt(), 126);
}

InputLine inputLine(const std::string& text) {
  InputLine result;
  // The copy does not look at the size of the destination, so `text` must fit the line's array. A
  // NUL inside it is copied and counted like any other character.
  std::copy(text.begin(), text.end(), result.text.begin());
  result.length = static_cast<int>(text.size());
  return result;
}

TEST(ParameterReaderTest, TypeCheckFromTheHeadAgreesWithTheReader) {
  // Random heads of blanks, digits, signs, both sets of delimiters and
  // other characters; the shortcut, where it settles the check, must warn
  // exactly when the reader does.
  std::mt19937 random(16);
  // The two blanks double the chance of drawing one. The NUL is added as a char because it would
  // end the literal.
  const std::string alphabet = std::string("  0123456789+-,;/#x") + '\0';
  int settled = 0;
  const std::string_view globals[] = {kGlobal, "1H//1H#/"};
  for (const std::string_view global : globals) {
    for (int i = 0; i < 1000; ++i) {
      std::string head(random() % 14, ' ');
      for (char& c : head) c = alphabet[random() % alphabet.size()];
      // Half of them look like an entity's head, signed or not.
      const char* const starts[] = {"  144", "  -144", "+144", "0144", "144"};
      if (random() % 2 == 0) {
        head = starts[random() % std::size(starts)] +
               std::string(1, ",;/#"[random() % 4]) + head;
      }
      // Padding to a full line makes `head` equal to the stored line, so the shortcut and the
      // reader judge the same 64 characters.
      head.resize(64, ' ');
      int lines = 0;
      auto file = fileWithParameterText(head, lines, global);
      const int types[] = {0, 1, 144, static_cast<int>(random() % 200)};
      const DirectoryEntry entry =
          regionEntry(1, 1, types[random() % std::size(types)], 7);
      testing::internal::CaptureStderr();
      // The order is free to change: checkTypeFromHead() is const and works on `head` alone, so
      // the reader's position after this call does not affect it.
      file->seekParameters(entry, true);
      const std::string byReader = testing::internal::GetCapturedStderr();
      testing::internal::CaptureStderr();
      const bool checked = file->checkTypeFromHead(entry, head);
      const std::string byHead = testing::internal::GetCapturedStderr();
      if (!checked) {
        // A head that is not settled must leave no warning behind, or a caller that falls back to
        // the reader would warn twice.
        EXPECT_EQ(byHead, "");
        continue;
      }
      ++settled;
      ASSERT_EQ(byHead, byReader)
          << "head \"" << head << "\", type " << entry.entityType;
    }
  }
  // Without this bound the test would also pass if the shortcut declined every head and nothing
  // were compared.
  EXPECT_GT(settled, 300);
}

TEST(ParameterReaderTest, DelimiterDetection) {
  const std::string problem = std::string(messages::kDelimiterProblem) +
                              messages::kAssumingDefaultDelimiters;
  // The last two members are the delimiters to expect and whether a warning is printed. A problem
  // with either delimiter brings back both defaults: "1H/;," names a usable '/', yet ',' and ';'
  // are expected.
  const std::tuple<std::string, char, char, bool> cases[] = {
      {",,", ',', ';', false},
      {",1H;,", ',', ';', false},
      {"1H,,1H;,", ',', ';', false},
      {"1H,,,", ',', ';', false},
      {"1H//1H#/", '/', '#', false},
      {"XY,,1H;,", ',', ';', false},
      {"1H/;,", ',', ';', true},
      {",5HHELLO,", ',', ';', true},
      {"", ',', ';', true},
      {"     144       1       0", ',', ';', true},  // a D line
      {"1H  1H; ", ',', ';', true},                  // a blank delimiter
      {"1H,,1H ,", ',', ';', true},
      {"1H,,1H", ',', ';', true},  // cut short
      {std::string("1H") + '\0' + '\0' + "1H;" + '\0', ',', ';', true},
  };
  for (const auto& [text, parameter, record, warned] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    IgesFile file;
    testing::internal::CaptureStderr();
    file.detectDelimiters(inputLine(text));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warned ? problem : "");
    EXPECT_EQ(file.paramDelimiter(), parameter);
    EXPECT_EQ(file.recordDelimiter(), record);
  }
}

TEST(ParameterReaderTest, NonDefaultDelimitersDriveTheReaders) {
  // '/' separates parameters, '#' ends records.
  auto file = readerOn("144/5HA,B;C/7#8/", "1H//1H#/4HSEND/");
  EXPECT_EQ(file->paramDelimiter(), '/');
  EXPECT_EQ(file->recordDelimiter(), '#');
  EXPECT_EQ(file->readInt(), 144);
  EXPECT_EQ(file->readString(), "A,B;C");
  EXPECT_EQ(file->readInt(), 7);
  // The '#' after 7 ended the record, so the 8 behind it is not read.
  EXPECT_EQ(file->readInt(), 0);
  EXPECT_EQ(file->globals().productIdSender, "SEND");
}

std::unique_ptr<IgesFile> loadGlobal(const std::string& global) {
  int lines = 0;
  testing::internal::CaptureStderr();
  // The empty text still makes one blank parameter line. What the load prints to stderr is
  // dropped, so tests that use this helper check values only.
  auto file = fileWithParameterText("", lines, global);
  testing::internal::GetCapturedStderr();
  return file;
}

TEST(ParameterReaderTest, GlobalParseOfARealisticSection) {
  // Non-default delimiters, and a string running across a line boundary.
  const std::string global =
      "1H||1H@|13HSendingSystem|18HC:\\parts\\wing1.igs|10HNativeCAD1|"
      "31HPreprocessor version 4.2, build|32|38|6|308|17|7HReceive|25.4|"
      "1|4HINCH|8|0.5|15H20251201.120000|1.0E-6|1500.|6HAuthor|7HCompany|"
      "11|3|15H20251130.080000@";
  const auto loaded = loadGlobal(global);
  const IgesFile& file = *loaded;
  EXPECT_EQ(file.paramDelimiter(), '|');
  EXPECT_EQ(file.recordDelimiter(), '@');
  EXPECT_EQ(file.realDigits(), 17);
  const GlobalParameters expected = {
      .productIdSender = "SendingSystem",
      .fileName = "C:\\parts\\wing1.igs",
      .nativeSystemId = "NativeCAD1",
      .preprocessorVersion = "Preprocessor version 4.2, build",
      .integerBits = 32,
      .singleMaxPower = 38,
      .singleDigits = 6,
      .doubleMaxPower = 308,
      .doubleDigits = 17,
      .productIdReceiver = "Receive",
      .modelScale = 25.4,
      .unitsFlag = 1,
      .unitsName = "INCH",
      .lineWeightGradations = 8,
      .maxLineWidth = 0.5,
      .fileDate = "20251201.120000",
      // Built digit by digit, then scaled one power of ten at a time.
      .minResolution = 1.0 * 0.1 * 0.1 * 0.1 * 0.1 * 0.1 * 0.1,
      .maxCoordinate = 1500.0,
      .author = "Author",
      .organization = "Company",
      .versionFlag = 11,
      .draftingStandard = 3,
      .modelDate = "20251130.080000",
  };
  EXPECT_EQ(file.globals(), expected);
}

// Parameters 3 to 13 as both odd sections below give them.
GlobalParameters throughModelScale() {
  // Members not listed keep their defaults, which stand for the parameters a short section never
  // reaches.
  return {.productIdSender = "A",
          .fileName = "B",
          .nativeSystemId = "C",
          .preprocessorVersion = "D",
          .integerBits = 32,
          .singleMaxPower = 38,
          .singleDigits = 6,
          .doubleMaxPower = 308,
          .doubleDigits = 15,
          .productIdReceiver = "E",
          .modelScale = 1.0};
}

TEST(ParameterReaderTest, GlobalParseOfShortAndOddSections) {
  GlobalParameters endsAfter21 = throughModelScale();
  endsAfter21.unitsFlag = 2;
  endsAfter21.unitsName = "MM";
  endsAfter21.lineWeightGradations = 1;
  endsAfter21.maxLineWidth = 1.0;
  endsAfter21.fileDate = "F";
  endsAfter21.minResolution = 1.0;
  endsAfter21.maxCoordinate = 1.0;
  // The ';' right after these six characters ends the record, so the company name and all that
  // follows stay at their empty values.
  endsAfter21.author = "Author";
  // The real's reader consumes the blank that ends it, so the delimiter
  // after it is read as the units flag's, and everything after moves one
  // parameter on.
  GlobalParameters shifted = throughModelScale();
  // The units flag meets the comma and stays empty. The name's reader then takes "2," as a count
  // of 2 with the comma in the place of the H, reads "4H" and skips "INCH" up to its comma, so the
  // next parameter is the 1.
  shifted.unitsName = "4H";
  shifted.lineWeightGradations = 1;
  const std::tuple<const char*, std::string, GlobalParameters> cases[] = {
      {"no Global lines: every parameter empty", "", {}},
      {"the record ends after parameter 21",
       "1H,,1H;,1HA,1HB,1HC,1HD,32,38,6,308,15,1HE,1.,2,2HMM,1,1.,1HF,1.,1.,"
       "6HAuthor;7HCompany,11,3,1HG;",
       endsAfter21},
      {"a blank after the model scale shifts the rest",
       "1H,,1H;,1HA,1HB,1HC,1HD,32,38,6,308,15,1HE,1.0 ,2,4HINCH,1,", shifted},
  };
  for (const auto& [what, global, expected] : cases) {
    SCOPED_TRACE(what);
    const auto loaded = loadGlobal(global);
    EXPECT_EQ(loaded->globals(), expected);
    EXPECT_EQ(loaded->realDigits(), 15);
  }
}

TEST(ParameterReaderTest, DoubleDigitsDecideThePrecisionOnlyFrom6To17) {
  // The limits 6 and 17 are taken as they are, while 5 and 18, just outside, give the default of
  // 15.
  const std::tuple<int, int> cases[] = {{5, 15}, {6, 6}, {17, 17}, {18, 15}};
  for (const auto& [digits, precision] : cases) {
    SCOPED_TRACE(digits);
    const auto loaded = loadGlobal("1H,,1H;,1HA,1HB,1HC,1HD,32,38,6,308," +
                                   std::to_string(digits) + ",;");
    const IgesFile& file = *loaded;
    // The parameter keeps the file's value even when it is out of range; only the precision falls
    // back.
    EXPECT_EQ(file.globals().doubleDigits, digits);
    EXPECT_EQ(file.realDigits(), precision);
  }
}

TEST(ParameterReaderTest, CorpusFileGlobalsAreReadAsWritten) {
  const std::string path =
      testing_support::corpusDirectory() + "/occt-BIGES.igs";
  if (!testing_support::fileExists(path)) {
    GTEST_SKIP() << "../shared/corpus is absent: corpus check skipped";
  }
  IgesFile file;
  loadText(file, testing_support::readFile(path));
  const GlobalParameters& g = file.globals();
  EXPECT_EQ(g.nativeSystemId, "MATRA-DATAVISION CASCADE OL 3.0");
  EXPECT_EQ(g.preprocessorVersion, "CASCADE IGES processor V3.0");
  EXPECT_EQ(g.productIdSender, "CASCADE IGES processor V3.0");
  EXPECT_EQ(g.fileName, "Filename.iges");
  EXPECT_EQ(g.doubleMaxPower, 308);
  EXPECT_EQ(g.productIdReceiver, "");
  EXPECT_EQ(g.modelScale, 1.0);
  EXPECT_EQ(g.unitsFlag, 2);
  EXPECT_EQ(g.unitsName, "MM");
  // The product follows the reader's scaling, one factor of 0.1 for each unit of a negative
  // exponent, here seven. Each step rounds, so the result may differ from the literal 1e-7 in its
  // last bits, and the comparison is exact.
  EXPECT_EQ(g.minResolution, 1.0 * 0.1 * 0.1 * 0.1 * 0.1 * 0.1 * 0.1 * 0.1);
  EXPECT_EQ(g.maxCoordinate, 300.0);
  EXPECT_EQ(g.author, "det");
  EXPECT_EQ(g.versionFlag, 11);
  EXPECT_EQ(g.modelDate, "20001129.140331");
  EXPECT_EQ(file.lastEntry(), 369);
}

}  // namespace
}  // namespace surfmend
