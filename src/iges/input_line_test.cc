#include "iges/input_line.h"

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::tempPath;
using testing_support::writeFile;

struct ReadLine {
  std::string text;
  char letter;
};

std::vector<ReadLine> readAllLines(const std::string& contents, int count) {
  const std::string path = tempPath(".txt");
  writeFile(path, contents);
  InputStream input;
  EXPECT_TRUE(input.open(path.c_str()));
  LineReader reader(input);
  std::vector<ReadLine> lines;
  InputLine line;
  for (int i = 0; i < count; ++i) {
    const char letter = reader.readLine(line);
    lines.push_back(
        {std::string(line.text.data(), static_cast<std::size_t>(line.length)),
         letter});
  }
  return lines;
}

std::string withLetter(char letter) {
  return std::string(72, 'x') + letter + "0000001";
}

TEST(InputLineTest, LineEndsAndSkippedRuns) {
  const std::string s = withLetter('S');
  const std::string g = withLetter('G');
  const std::tuple<const char*, std::string> cases[] = {
      {"LF", s + "\n" + g + "\n"},
      {"CRLF", s + "\r\n" + g + "\r\n"},
      {"CR", s + "\r" + g + "\r"},
      {"empty lines between", s + "\n\n\r\n\n" + g},
      {"NUL run between", s + "\n" + std::string(5, '\0') + "\r\n" + g},
  };
  for (const auto& [name, contents] : cases) {
    SCOPED_TRACE(name);
    const auto lines = readAllLines(contents, 3);
    EXPECT_EQ(lines[0].text, s);
    EXPECT_EQ(lines[0].letter, 'S');
    EXPECT_EQ(lines[1].text, g);
    EXPECT_EQ(lines[1].letter, 'G');
    // At the end every further call gives an empty line without a letter.
    EXPECT_EQ(lines[2].text, "");
    EXPECT_EQ(lines[2].letter, '\0');
  }
}

TEST(InputLineTest, NulInsideALineIsStored) {
  std::string text = withLetter('P');
  text[9] = '\0';
  const auto lines = readAllLines(text + "\n", 1);
  EXPECT_EQ(lines[0].text, text);
  EXPECT_EQ(lines[0].letter, 'P');
}

TEST(InputLineTest, LongLineGoesOnAsTheNextLine) {
  const std::string line85 = std::string(72, 'a') + 'S' + "1234567" + "BCDEF";
  const auto lines = readAllLines(line85 + "\n" + withLetter('G') + "\n", 3);
  EXPECT_EQ(lines[0].text, line85.substr(0, 80));
  EXPECT_EQ(lines[0].letter, 'S');
  EXPECT_EQ(lines[1].text, "BCDEF");
  EXPECT_EQ(lines[1].letter, '\0');
  EXPECT_EQ(lines[2].letter, 'G');
}

TEST(InputLineTest, EightyFirstCharacterLineEndIsSkipped) {
  const std::string line80 = std::string(72, 'a') + 'S' + "1234567";
  const auto lines = readAllLines(line80 + "\r\n" + withLetter('G'), 2);
  EXPECT_EQ(lines[0].text, line80);
  EXPECT_EQ(lines[1].letter, 'G');
}

TEST(InputLineTest, ShortLinesHaveNoLetter) {
  const auto lines = readAllLines(std::string(72, 'a') + "\n" + "\n", 2);
  EXPECT_EQ(lines[0].text.size(), 72U);
  EXPECT_EQ(lines[0].letter, '\0');
  EXPECT_EQ(lines[1].text, "");
}

TEST(InputLineTest, FileStartingWithLineEndGivesAnEmptyFirstLine) {
  const auto lines = readAllLines("\n" + withLetter('S') + "\n", 2);
  EXPECT_EQ(lines[0].text, "");
  EXPECT_EQ(lines[0].letter, '\0');
  EXPECT_EQ(lines[1].letter, 'S');
}

TEST(InputLineTest, LinesAcrossTheReadBufferBoundary) {
  // Enough lines that several cross the input buffer's edge.
  std::string contents;
  const int count = static_cast<int>(InputStream::kBufferSize / 81 * 3);
  for (int i = 0; i < count; ++i) contents += withLetter('D') + "\r\n";
  const auto lines = readAllLines(contents, count + 1);
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(lines[static_cast<std::size_t>(i)].text, withLetter('D')) << i;
  }
  EXPECT_EQ(lines.back().text, "");
}

TEST(InputLineTest, NothingAfterTheLastLineAskedForIsRead) {
  // A line followed by a tail of NULs as long as the reader's buffer: the
  // tail is skipped only when a next line is asked for.
  const std::string path = tempPath(".txt");
  writeFile(path, withLetter('T') + "\n" +
                      std::string(InputStream::kBufferSize, '\0') + "x\n");
  InputStream input;
  ASSERT_TRUE(input.open(path.c_str()));
  LineReader reader(input);
  InputLine line;
  EXPECT_EQ(reader.readLine(line), 'T');
  EXPECT_EQ(input.get(), '\n');  // The line end is still unread.
  input.unget();
  reader.readLine(line);
  EXPECT_EQ(std::string(line.text.data(), 1), "x");
}

TEST(InputLineTest, DataTextEndsAtNulAndColumnsStayRaw) {
  InputLine line;
  const std::string text = std::string("ab") + '\0' + "cd";
  std::copy(text.begin(), text.end(), line.text.begin());
  line.length = static_cast<int>(text.size());
  EXPECT_EQ(line.dataText(), "ab");
  EXPECT_EQ(line.columns(1, 8), text);
  EXPECT_EQ(line.at(4), 'c');
  EXPECT_EQ(line.at(6), '\0');  // Past the stored characters.
}

// Lines of every kind the fast path must leave to readLine(): line ends and
// NULs inside or between lines, short and long lines, other letters, and
// enough of them that some cross the buffer's edge. `dInEight` of eight
// lines are D lines, the others P lines.
std::string mixedLines(std::mt19937& random, unsigned dInEight) {
  using namespace std::string_literals;
  // The NUL is part of these endings.
  const std::string endings[] = {"\n",   "\r\n",    "\r",
                                 "\n\n", "\r\n\0"s, "\0\n"s};
  std::string contents;
  while (contents.size() < InputStream::kBufferSize * 2) {
    std::string line = std::string(72, static_cast<char>('a' + random() % 26));
    line += random() % 8 < dInEight ? 'D' : 'P';
    line += "0000001";
    switch (random() % 16) {
      case 0:
        line[random() % 80] = '\r';
        break;
      case 1:
        line[random() % 80] = '\n';
        break;
      case 2:
        line[random() % 80] = '\0';
        break;
      case 3:
        line.resize(random() % 80);
        break;
      case 4:
        line += "XY";
        break;
      default:
        break;
    }
    contents += line;
    contents +=
        random() % 4 == 0 ? endings[random() % std::size(endings)] : "\n";
  }
  return contents;
}

std::vector<std::string> linesReadOneByOne(const std::string& path) {
  std::vector<std::string> lines;
  InputStream input;
  if (!input.open(path.c_str())) return lines;
  LineReader reader(input);
  InputLine line;
  while (reader.readLine(line) != '\0' || line.length > 0) {
    lines.emplace_back(line.text.data(), static_cast<std::size_t>(line.length));
  }
  return lines;
}

// Lines read by readLine() and, after each, as many as the fast path takes,
// one by one or in pairs.
std::vector<std::string> linesReadWithTheFastPath(const std::string& path,
                                                  char letter, bool pairs,
                                                  std::size_t& taken) {
  std::vector<std::string> lines;
  InputStream input;
  if (!input.open(path.c_str())) return lines;
  LineReader reader(input);
  InputLine line;
  const auto take = [&](const char* text) {
    lines.emplace_back(text, InputLine::kMaxLength);
    ++taken;
  };
  while (reader.readLine(line) != '\0' || line.length > 0) {
    lines.emplace_back(line.text.data(), static_cast<std::size_t>(line.length));
    if (pairs) {
      reader.takePlainLinePairs(letter, [&](const char* a, const char* b) {
        take(a);
        take(b);
      });
    } else {
      reader.takePlainLines(letter, take);
    }
  }
  return lines;
}

TEST(InputLineTest, PlainLinesTakenFromTheBufferAreTheLinesReadOneByOne) {
  struct Case {
    char letter;
    bool pairs;
    unsigned dInEight;
  };
  std::mt19937 random(1);
  for (const Case& each : {Case{'P', false, 1}, Case{'D', true, 7}}) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(testing::Message()
                   << each.letter << (each.pairs ? " pairs" : "") << ", round "
                   << round);
      const std::string path = tempPath(".txt");
      writeFile(path, mixedLines(random, each.dInEight));
      const std::vector<std::string> expected = linesReadOneByOne(path);
      std::size_t taken = 0;
      const std::vector<std::string> got =
          linesReadWithTheFastPath(path, each.letter, each.pairs, taken);
      EXPECT_GT(taken, expected.size() / 4);  // The fast path did its share.
      ASSERT_EQ(got.size(), expected.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i], expected[i]) << "line " << i;
      }
    }
  }
}

// The fast path looks at the line end before a line, the line and the
// character after it: never further than the bytes buffered, where a line
// ends the file without a line end or ends a block with more to come. In
// the sanitizer build a look past them is reported.
TEST(InputLineTest, FastPathNeverLooksPastTheBufferedBytes) {
  const auto plain = [](char letter) {
    return std::string(72, 'p') + letter + "0000001";
  };
  // Lines before the last, so that a block of the buffer ends right after
  // it: 81 bytes each after a first short one.
  const auto endingTheBlock = [&](char letter, const std::string& end) {
    const std::size_t lineLength = 80 + end.size();
    const std::size_t before = InputStream::kBufferSize - 80;
    std::string text(before % lineLength - end.size(), 'x');
    text += end;
    while (text.size() < before) text += plain(letter) + end;
    return text + plain(letter) + end + plain(letter) + end;
  };
  const std::tuple<const char*, char, bool, std::string> cases[] = {
      {"a P line ends the file", 'P', false,
       plain('P') + "\n" + plain('P') + "\n" + plain('P')},
      {"a P line ends the file, CR LF", 'P', false,
       plain('P') + "\r\n" + plain('P') + "\r\n" + plain('P')},
      {"a D pair ends the file", 'D', true,
       plain('D') + "\n" + plain('D') + "\n" + plain('D')},
      {"a P line ends a block", 'P', false, endingTheBlock('P', "\n")},
      {"a P line ends a block, CR LF", 'P', false, endingTheBlock('P', "\r\n")},
  };
  for (const auto& [what, letter, pairs, text] : cases) {
    SCOPED_TRACE(what);
    const std::string path = tempPath(".txt");
    writeFile(path, text);
    std::size_t taken = 0;
    EXPECT_EQ(linesReadWithTheFastPath(path, letter, pairs, taken),
              linesReadOneByOne(path));
  }
}

}  // namespace
}  // namespace surfmend
