/*
 * Drives an IgesFile through its public calls on exchange files built as strings, so a test
 * controls single columns and line ends. After a load, the tests compare the directory slots, the
 * walk over them, the parameter data and the exact text on standard error. Inputs that end the run
 * are loaded inside death tests, where a child process exits and only its code and message come
 * back. To reach parameter data, a test first fills a DirectoryEntry with readEntry() and then
 * passes it to seekParameters(), which places the reader.
 */
#include "iges/iges_file.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "iges/messages.h"
#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::directoryLines;
using testing_support::globalSection;
using testing_support::igesText;
using testing_support::kGlobal;
using testing_support::line;
using testing_support::loadText;
using testing_support::parameterLine;
using testing_support::regionText;
using testing_support::TestEntity;

// Returns all that the load wrote to standard error, so comparing with "" proves that no warning
// appeared. It works only for loads that return: one that ends the run takes the test program with
// it and belongs in EXPECT_EXIT.
std::string loadCapturingStderr(IgesFile& file, const std::string& text) {
  testing::internal::CaptureStderr();
  loadText(file, text);
  return testing::internal::GetCapturedStderr();
}

// Rewinds first, so the result does not depend on earlier walks of the same file. 0 can end the
// loop because sequence numbers start at 1.
std::vector<int> walk(IgesFile& file) {
  std::vector<int> sequences;
  file.rewindEntries();
  for (int s = file.nextEntry(); s != 0; s = file.nextEntry()) {
    sequences.push_back(s);
  }
  return sequences;
}

const std::string kDelimiterWarning = std::string(messages::kDelimiterProblem) +
                                      messages::kAssumingDefaultDelimiters;

TEST(IgesFileTest, ConstructionDefaults) {
  const IgesFile file;
  EXPECT_EQ(file.paramDelimiter(), ',');
  EXPECT_EQ(file.recordDelimiter(), ';');
  // With no entries the formula 2 * entryCount - 1 gives -1.
  EXPECT_EQ(file.lastEntry(), -1);
  EXPECT_EQ(file.realDigits(), 15);
  EXPECT_EQ(file.globalLineCount(), 0);
}

TEST(IgesFileTest, EmptyInputReadsAsNoSections) {
  const std::string lineOne =
      "Warning, line 1 does not continue the file's sections; it and the lines "
      "after it are not read.\n";
  const std::pair<const char*, std::string> cases[] = {
      {"", messages::kNoTerminateLine}, {"\n", lineOne}, {"\r\n", lineOne}};
  for (const auto& [text, where] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    IgesFile file;
    // The comparison also fixes the order: the delimiter warning comes out before the one about
    // where reading stopped.
    EXPECT_EQ(loadCapturingStderr(file, text), kDelimiterWarning + where);
    EXPECT_EQ(file.lastEntry(), -1);
    file.rewindEntries();
    EXPECT_EQ(file.nextEntry(), 0);
    EXPECT_EQ(file.globals().productIdSender, "");
  }
}

TEST(IgesFileTest, WellFormedFileFillsEveryStore) {
  std::vector<TestEntity> entities;
  for (int i = 0; i < 100; ++i) {
    TestEntity entity;
    entity.type = 100 + i;
    // Nine lines each: 900 parameter lines in all.
    for (int l = 0; l < 9; ++l) {
      // The type number has the first line to itself, so the parameters proper begin on the
      // record's second line.
      entity.lines.push_back(l == 0 ? std::to_string(entity.type) + "," : "1,");
    }
    // Overwrites the ninth line, so that the record delimiter stands at the end of the entry's
    // last line.
    entity.lines.back() = "1;";
    entities.push_back(entity);
  }
  // Pads the Global text with blanks to 288 characters, four full records of 72. sizeof counts the
  // closing NUL, which the + 1 makes up for. A kGlobal longer than 288 would wrap the unsigned
  // count.
  const std::string text = igesText(
      {"one", "two", "three"},
      std::string(kGlobal) + std::string(288 - sizeof kGlobal + 1, ' '),
      entities);
  IgesFile file;
  EXPECT_EQ(loadCapturingStderr(file, text), "");
  // 100 entries take two D lines each, so the last one starts at 2 * 100 - 1 = 199.
  EXPECT_EQ(file.lastEntry(), 199);
  const std::vector<int> sequences = walk(file);
  ASSERT_EQ(sequences.size(), 100U);
  EXPECT_EQ(sequences.front(), 1);
  EXPECT_EQ(sequences.back(), 199);

  DirectoryEntry entry;
  // Sequence 57 belongs to index (57 - 1) / 2 = 28: type 100 + 28 = 128, and 28 records of 9 lines
  // before it put its pointer at 253.
  file.readEntry(57, entry);
  EXPECT_EQ(entry.sequence, 57);
  EXPECT_EQ(entry.entityType, 128);
  EXPECT_EQ(entry.parameterPointer, 28 * 9 + 1);
  EXPECT_EQ(entry.parameterLineCount, 9);
  EXPECT_EQ(entry.lineFont, 1);
  // With the type check on, the seek also consumes the 128, so the next integer is the 1 from the
  // record's second line.
  file.seekParameters(entry, true);
  EXPECT_EQ(file.readInt(), 1);
}

TEST(IgesFileTest, DirectoryFieldsAreParsed) {
  // Nine fields of eight columns. They cover a negative number, a plus sign, text after a number
  // ("   6 abc" reads as 6) and a status whose leading zero is a blank.
  const std::string first =
      "     144      12      -3       4      +5   6 abc       7       8 "
      "1020304";
  // The sixteen x columns lie between the form and the label and must not disturb either. The
  // label keeps its leading blank, since it is taken by columns.
  const std::string second =
      "     144       9      10       1      11xxxxxxxxxxxxxxxx LABEL 1      "
      "13";
  const std::string text =
      globalSection(kGlobal) + first + "D      1\n" + second + "D      2\n" +
      parameterLine("144,1,0,0,0;", 1, 1) + "\n" +
      line("S      0G      3D      2P      1", 'T', 1) + "\n";
  IgesFile file;
  EXPECT_EQ(loadCapturingStderr(file, text), "");
  DirectoryEntry entry;
  file.readEntry(1, entry);
  EXPECT_EQ(entry.entityType, 144);
  // The pointer is kept as written, although the file has only one parameter line.
  EXPECT_EQ(entry.parameterPointer, 12);
  EXPECT_EQ(entry.structure, -3);
  EXPECT_EQ(entry.lineFont, 4);
  EXPECT_EQ(entry.level, 5);
  EXPECT_EQ(entry.view, 6);
  EXPECT_EQ(entry.transform, 7);
  EXPECT_EQ(entry.labelDisplay, 8);
  // The status 1020304 splits into pairs of digits from the right: 04, 03, 02, and 1 for what is
  // left.
  EXPECT_EQ(entry.blankStatus, 1);
  EXPECT_EQ(entry.subordinateSwitch, 2);
  EXPECT_EQ(entry.entityUse, 3);
  EXPECT_EQ(entry.hierarchy, 4);
  EXPECT_EQ(entry.lineWeight, 9);
  EXPECT_EQ(entry.color, 10);
  EXPECT_EQ(entry.parameterLineCount, 1);
  EXPECT_EQ(entry.form, 11);
  EXPECT_EQ(entry.labelText(), " LABEL 1");
  EXPECT_EQ(entry.subscript, 13);
}

TEST(IgesFileTest, TypesDisagreeingKeepTheFirstLineType) {
  std::vector<TestEntity> entities(
      5, TestEntity{.type = 116, .parameters = "116,0.,0.,0.;"});
  entities[4].type = 144;
  entities[4].parameters = "144,1,1,0,3;";
  std::string text = igesText({"s"}, kGlobal, entities);
  // The fifth entry's second line says 142.
  const std::string secondLine = "     144       0";
  // The search text has 0 in the second field, where an entry's first line has its parameter
  // pointer, so it finds the second line. Replacing eight characters with eight keeps the later
  // columns in place.
  text.replace(text.find(secondLine), 8, "     142");
  IgesFile file;
  EXPECT_EQ(loadCapturingStderr(file, text), "Types don't match @DE = 9.\n");
  DirectoryEntry entry;
  file.readEntry(9, entry);
  EXPECT_EQ(entry.entityType, 144);
}

TEST(IgesFileTest, DirectoryIsNumberedByPosition) {
  std::string text = igesText({}, kGlobal,
                              {{.type = 116, .parameters = "116,1.;"},
                               {.type = 116, .parameters = "116,2.;"}});
  // Sequence columns reading 1, 2, 5, 6 are never consulted.
  text.replace(text.find("D      3"), 8, "D      5");
  // The replacement is as long as the text it replaces, so the line stays 80 columns wide and only
  // its number is wrong.
  text.replace(text.find("D      4"), 8, "D      6");
  IgesFile file;
  loadText(file, text);
  EXPECT_EQ(walk(file), (std::vector<int>{1, 3}));
}

TEST(IgesFileTest, NextEntryStaysAtZeroUntilRewound) {
  IgesFile file;
  loadText(file, igesText({}, kGlobal, {{.type = 116, .parameters = "116;"}}));
  file.rewindEntries();
  EXPECT_EQ(file.nextEntry(), 1);
  EXPECT_EQ(file.nextEntry(), 0);
  // Asked again after the end, the walk must not start over by itself.
  EXPECT_EQ(file.nextEntry(), 0);
  file.rewindEntries();
  EXPECT_EQ(file.nextEntry(), 1);
}

TEST(IgesFileTest, WriteEntryThenReadEntryRoundTrips) {
  IgesFile file;
  loadText(file, igesText({}, kGlobal,
                          {{.type = 116, .parameters = "116;"},
                           {.type = 144, .parameters = "144,1,1,0,1;"},
                           {.type = 116, .parameters = "116;"}}));
  DirectoryEntry entry;
  file.readEntry(3, entry);
  entry.parameterPointer = 77;
  entry.parameterLineCount = 5;
  entry.setLabel("NEWLABEL");
  entry.setStatus(1010101);
  // The slot is chosen by entry.sequence, which readEntry() set to 3.
  file.writeEntry(entry);

  // A fresh object, so that no value checked below can be left over from the edited one.
  DirectoryEntry again;
  file.readEntry(3, again);
  EXPECT_EQ(again.sequence, 3);
  EXPECT_EQ(again.entityType, 144);
  EXPECT_EQ(again.parameterPointer, 77);
  EXPECT_EQ(again.parameterLineCount, 5);
  EXPECT_EQ(again.labelText(), "NEWLABEL");
  EXPECT_EQ(again.statusNumber(), 1010101);
  // The neighbours are untouched.
  file.readEntry(1, again);
  EXPECT_EQ(again.parameterPointer, 1);
  file.readEntry(5, again);
  EXPECT_EQ(again.parameterPointer, 3);
}

TEST(IgesFileTest, SetRealDigitsDecidesTheWrittenDigits) {
  // The 17-digit case ends in 1 because the double nearest to one third is slightly below it,
  // 0.33333333333333331 when rounded there. No zero is written before the point.
  const std::tuple<int, const char*> cases[] = {
      {6, ".333333;"}, {15, ".333333333333333;"}, {17, ".33333333333333331;"}};
  for (const auto& [digits, text] : cases) {
    SCOPED_TRACE(digits);
    IgesFile file;
    loadText(file,
             igesText({}, kGlobal, {{.type = 116, .parameters = "116;"}}));
    DirectoryEntry entry;
    file.readEntry(1, entry);
    file.setRealDigits(digits);
    file.beginRecord();
    file.writeReal(1.0 / 3.0);
    // Points `entry` at the new record; the seek below would otherwise go to the old one.
    file.endRecord(entry);
    // Needed because reader and writer share one position in the store. The type check is off
    // since this record starts with a real, not a type number.
    file.seekParameters(entry, false);
    // Compares only the beginning, as the region may go on after the record. The delimiter in the
    // expected text still catches surplus digits.
    EXPECT_EQ(regionText(file).substr(0, std::string_view(text).size()), text);
  }
}

TEST(IgesFileDeathTest, OddNumberOfDirectoryLinesEndsTheRun) {
  // The directory stops after one D line, and the P line follows where its partner belongs.
  const std::string text =
      globalSection(kGlobal) +
      "     116       1       0       0       0       0       0       0       0"
      "D      1\n" +
      parameterLine("116,1.;", 1, 1) + "\n";
  EXPECT_EXIT(
      {
        IgesFile file;
        loadText(file, text);
      },
      testing::ExitedWithCode(1),
      // Under Wine a death test's child cannot hand its standard error
      // back; CliTest.OddDirectoryLineCountEndsTheRun checks the message
      // end to end there.
      testing_support::onPosixSystem() ? "^Error, incomplete DE section\n$"
                                       : "");
}

// A line that breaks the order of the sections, with lines after it: a file
// written from what was read would leave those out and yet look whole. In
// every section, with either line end, and lines counted as an editor
// does.
TEST(IgesFileDeathTest, ADamagedLineWithMoreAfterItEndsTheRun) {
  const std::string entry =
      "     116       1       0       0       0       0       0       0       0"
      "D      1\n"
      "     116       0       0       1       0                               0"
      "D      2\n";
  const std::string start = line("s", 'S', 1) + "\n";
  const std::string global = globalSection(kGlobal);
  const std::string parameters = parameterLine("116,1.;", 1, 1) + "\n" +
                                 parameterLine("116,2.;", 1, 2) + "\n";
  const std::string terminate = line("", 'T', 1) + "\n";
  const std::string whole = start + global + entry + parameters + terminate;
  // The line that is cut to 79 columns, losing its section letter.
  const auto damaged = [&](std::size_t lineStart) {
    std::string text = whole;
    // Index 72 is column 73, the letter column. What follows moves one place left, so a column of
    // the sequence field now stands where the letter was.
    text.erase(lineStart + 72, 1);
    return text;
  };
  // These offsets are counted in `whole`, which has bare LF line ends; CRs are added only after
  // the damage is done.
  const std::size_t inGlobal = start.size();
  const std::size_t inDirectory = inGlobal + global.size();
  const std::size_t inParameters = inDirectory + entry.size();
  const long globalLines =
      static_cast<long>(std::count(global.begin(), global.end(), '\n'));
  struct Case {
    const char* where;
    std::string text;
    long line;
  };
  // Expected numbers count from the top: one S line, globalLines G lines and two D lines put the
  // first P line at 1 + globalLines + 2 + 1. The misplaced S line comes one later, after a good P
  // line.
  const Case cases[] = {
      {"Start", damaged(0), 1},
      {"Global", damaged(inGlobal), 2},
      {"Directory", damaged(inDirectory), 2 + globalLines},
      {"Parameter", damaged(inParameters), 4 + globalLines},
      {"an S line among the P lines",
       start + global + entry + parameterLine("116,1.;", 1, 1) + "\n" + start +
           parameters + terminate,
       5 + globalLines},
      {"after the Terminate line's place, a second G block",
       start + global + entry + line("1H,,1H;,5HOTHER,", 'G', 2) + "\n" +
           parameters + terminate,
       4 + globalLines},
  };
  for (const Case& c : cases) {
    for (const bool crlf : {false, true}) {
      SCOPED_TRACE(std::string(c.where) + (crlf ? ", CR LF" : ", LF"));
      std::string text;
      for (const char ch : c.text) {
        // CR LF counts as one line end, so the expected line number is the same for both forms.
        if (ch == '\n' && crlf) text += '\r';
        text += ch;
      }
      // The pattern is anchored only at its end, which leaves room for warnings printed before the
      // error.
      const std::string message = "Error, line " + std::to_string(c.line) +
                                  " does not continue the file's sections.\n";
      EXPECT_EXIT(
          {
            IgesFile file;
            loadText(file, text);
          },
          testing::ExitedWithCode(1),
          testing_support::onPosixSystem() ? message + "$" : "");
    }
  }
}

// A file that only ends early, in its last line or after it, keeps every
// line it holds: the warning, and the run goes on. So does a damaged last
// line followed by nothing but line ends and NULs.
TEST(IgesFileTest, AFileCutShortIsReadToItsEnd) {
  const std::string text = globalSection(kGlobal) +
                           directoryLines(116, 1, 1, 1) +
                           parameterLine("116,1.;", 1, 1) + "\n";
  // The text so far ends with a line end, so the line appended to it has the number of LFs plus
  // one.
  const std::string lastLine =
      "Warning, line " +
      std::to_string(std::count(text.begin(), text.end(), '\n') + 1) +
      " does not continue the file's sections; it and the lines after it are "
      "not read.\n";
  // The second case stops at column 32, well before the letter column. The third needs its length
  // of 13 spelled out, because the NULs inside would otherwise cut the string short.
  const std::pair<std::string, std::string> cases[] = {
      {text, messages::kNoTerminateLine},
      {text + "S      3G      1D      2P      1", lastLine},
      {text + std::string("116,2.;\r\n\0\0\n\n", 13), lastLine},
  };
  for (const auto& [input, warning] : cases) {
    IgesFile file;
    EXPECT_EQ(loadCapturingStderr(file, input), warning);
    // The entry read before the broken end is still there.
    EXPECT_EQ(file.lastEntry(), 1);
  }
}

// No entry can declare more parameter lines than the whole section has:
// as many is an overshoot the writer fills blank, one more ends the run.
TEST(IgesFileDeathTest, AnEntryDeclaringMoreLinesThanTheFileEndsTheRun) {
  const auto withCount = [](int count) {
    std::string text = globalSection(kGlobal) + directoryLines(116, 1, 1, 1) +
                       directoryLines(116, 2, count, 3);
    for (int i = 1; i <= 3; ++i) {
      text += parameterLine("116,1.;", 1, i) + "\n";
    }
    return text + line("", 'T', 1) + "\n";
  };
  // Loaded in the test process itself: this count has to be accepted, or the whole program would
  // exit here.
  IgesFile fits;
  loadText(fits, withCount(3));
  EXPECT_EQ(fits.lastEntry(), 3);
  // 4 is the first count refused; 99999999 is the largest that eight columns can hold.
  for (const int count : {4, 99999999}) {
    SCOPED_TRACE(count);
    EXPECT_EXIT(
        {
          IgesFile file;
          loadText(file, withCount(count));
        },
        testing::ExitedWithCode(1),
        testing_support::onPosixSystem()
            ? "^Error, DE 3 declares " + std::to_string(count) +
                  " parameter lines; the file has 3.\n$"
            : "");
  }
}

}  // namespace
}  // namespace surfmend
