/*
 * Checks how load() sorts an exchange file into its sections, how directory entries are numbered,
 * walked and stored, and how written reals come back. Apart from the construction test, each test
 * composes a file as text, loads it into a fresh IgesFile and inspects the result through public
 * calls. Entries can be read only after loading, and readEntry() supplies the pointer that
 * seekParameters() needs before any parameter is read. Where standard error is compared, the whole
 * captured text must match, so an additional warning fails the test as surely as an absent one.
 */
#include "iges/iges_file.h"

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "iges/messages.h"
#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::globalSection;
using testing_support::igesText;
using testing_support::kGlobal;
using testing_support::line;
using testing_support::loadText;
using testing_support::parameterLine;
using testing_support::regionText;
using testing_support::TestEntity;

// GoogleTest allows one capture of standard error at a time, so calls to this must not nest inside
// another capture.
std::string loadCapturingStderr(IgesFile& file, const std::string& text) {
  testing::internal::CaptureStderr();
  loadText(file, text);
  return testing::internal::GetCapturedStderr();
}

// The rewind is required even on a new file: the cursor starts at 0, and an unrewound walk over
// two entries would give 2 instead of 1 and 3.
std::vector<int> walk(IgesFile& file) {
  std::vector<int> sequences;
  file.rewindEntries();
  for (int s = file.nextEntry(); s != 0; s = file.nextEntry()) {
    sequences.push_back(s);
  }
  return sequences;
}

// A failed delimiter check emits these two warnings back to back, so the expected text is their
// plain concatenation.
const std::string kDelimiterWarning = std::string(messages::kDelimiterProblem) +
                                      messages::kAssumingDefaultDelimiters;

// With no entries, lastEntry() is 2 * 0 - 1 = -1, and the 15 digits come from the constructor.
TEST(IgesFileTest, ConstructionDefaults) {
  const IgesFile file;
  EXPECT_EQ(file.paramDelimiter(), ',');
  EXPECT_EQ(file.recordDelimiter(), ';');
  EXPECT_EQ(file.lastEntry(), -1);
  EXPECT_EQ(file.realDigits(), 15);
  EXPECT_EQ(file.globalLineCount(), 0);
}

TEST(IgesFileTest, EmptyInputReadsAsNoSections) {
  // The number is 1 because line ends are counted only when a later line is read, and load() stops
  // after the empty first line.
  const std::string lineOne =
      "Warning, line 1 does not continue the file's sections; it and the lines "
      "after it are not read.\n";
  // Empty text is the end of the input, whereas a leading line end makes an empty first line with
  // more input behind it. That difference selects the warning; the x in the last case is never
  // reached.
  const std::pair<const char*, std::string> cases[] = {
      {"", messages::kNoTerminateLine}, {"\n", lineOne}, {"\r\nx", lineOne}};
  for (const auto& [text, where] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    IgesFile file;
    // The delimiter warnings come first because load() examines the first line after the Start
    // section before it judges where reading ended.
    EXPECT_EQ(loadCapturingStderr(file, text), kDelimiterWarning + where);
    EXPECT_EQ(file.lastEntry(), -1);
    file.rewindEntries();
    EXPECT_EQ(file.nextEntry(), 0);
    EXPECT_EQ(file.globals().productIdSender, "");
  }
}

// Letter C matches none of the section loops, so the line is used for its delimiters but never
// spooled. The complete Global section behind it is not read either, and parsing covers zero
// lines.
TEST(IgesFileTest, FirstLineOfAnotherSectionReadsAsEmpty) {
  IgesFile file;
  const std::string text =
      line("1H,,1H;,", 'C', 1) + "\n" + globalSection(kGlobal);
  loadCapturingStderr(file, text);
  EXPECT_EQ(file.lastEntry(), -1);
  EXPECT_EQ(file.globals().productIdSender, "");
}

TEST(IgesFileTest, WellFormedFileFillsEveryStore) {
  std::vector<TestEntity> entities;
  for (int i = 0; i < 100; ++i) {
    TestEntity entity;
    entity.type = 100 + i;
    // Nine lines each: 900 parameter lines in all.
    for (int l = 0; l < 9; ++l) {
      entity.lines.push_back(l == 0 ? std::to_string(entity.type) + "," : "1,");
    }
    entity.lines.back() = "1;";
    entities.push_back(entity);
  }
  // sizeof counts the terminating NUL, hence the + 1: the blanks extend the Global text to 288
  // characters, four times the 72 data columns.
  const std::string text = igesText(
      {"one", "two", "three"},
      std::string(kGlobal) + std::string(288 - sizeof kGlobal + 1, ' '),
      entities);
  IgesFile file;
  EXPECT_EQ(loadCapturingStderr(file, text), "");
  EXPECT_EQ(file.lastEntry(), 199);
  const std::vector<int> sequences = walk(file);
  ASSERT_EQ(sequences.size(), 100U);
  EXPECT_EQ(sequences.front(), 1);
  EXPECT_EQ(sequences.back(), 199);

  DirectoryEntry entry;
  // Sequence 57 is entry (57 - 1) / 2 = 28 counting from 0, so its type is 100 + 28 and 28 * 9 =
  // 252 parameter lines precede its own.
  file.readEntry(57, entry);
  EXPECT_EQ(entry.sequence, 57);
  EXPECT_EQ(entry.entityType, 128);
  EXPECT_EQ(entry.parameterPointer, 28 * 9 + 1);
  EXPECT_EQ(entry.parameterLineCount, 9);
  EXPECT_EQ(entry.lineFont, 1);
  file.seekParameters(entry, true);
  // The type number 128 has already been passed, so the first value read is the 1 on the entry's
  // second line.
  EXPECT_EQ(file.readInt(), 1);
}

TEST(IgesFileTest, DirectoryFieldsAreParsed) {
  // Fields are eight columns wide. The signed +5 and the 6 followed by letters check that a number
  // is still taken from such fields.
  const std::string first =
      "     144      12      -3       4      +5   6 abc       7       8 "
      "1020304";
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
  // The pointer is kept as written, although the file has just one parameter line: load() does not
  // check it against the parameter store.
  EXPECT_EQ(entry.parameterPointer, 12);
  EXPECT_EQ(entry.structure, -3);
  EXPECT_EQ(entry.lineFont, 4);
  EXPECT_EQ(entry.level, 5);
  EXPECT_EQ(entry.view, 6);
  EXPECT_EQ(entry.transform, 7);
  EXPECT_EQ(entry.labelDisplay, 8);
  // The status 1020304 is read as four two-digit numbers, 01 02 03 04, with its leading zero left
  // blank.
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
  // The search finds the second directory line because the first has a nonzero parameter pointer
  // after the type. Replacing exactly eight characters keeps every later column in place.
  text.replace(text.find(secondLine), 8, "     142");
  IgesFile file;
  // The fifth entry has sequence number 2 * 4 + 1 = 9.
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
  text.replace(text.find("D      4"), 8, "D      6");
  IgesFile file;
  loadText(file, text);
  // load() counts two for each pair of lines, which keeps the slots contiguous whatever the
  // sequence columns say.
  EXPECT_EQ(walk(file), (std::vector<int>{1, 3}));
}

TEST(IgesFileTest, SectionsOutOfOrderEndTheReading) {
  const std::string entity =
      "     116       1       0       0       0       0       0       0       "
      "0";
  const std::string entity2 =
      "     116       0       0       1       0                               "
      "0";
  // S, G, P, D: the D lines are never reached.
  std::string text = line("s", 'S', 1) + "\n" + globalSection(kGlobal) +
                     parameterLine("116,1.;", 1, 1) + "\n" + entity +
                     "D      1\n" + entity2 + "D      2\n";
  IgesFile file;
  loadText(file, text);
  // After the Global section the letter is P, so the directory loop is skipped for good and the
  // parameter loop stops at the first D.
  EXPECT_EQ(file.lastEntry(), -1);

  // S, G, D, then a second G block: everything from there on is ignored.
  text = globalSection(kGlobal) + entity + "D      1\n" + entity2 +
         "D      2\n" + line("1H,,1H;,5HOTHER,", 'G', 2) + "\n" +
         parameterLine("116,1.;", 1, 1) + "\n";
  IgesFile second;
  loadText(second, text);
  EXPECT_EQ(second.lastEntry(), 1);
  EXPECT_EQ(second.globals().productIdSender, "TEST");
  DirectoryEntry entry;
  second.readEntry(1, entry);
  second.seekParameters(entry, false);
  // No P line was spooled: the region lies past the store.
  EXPECT_EQ(second.readInt(), 0);
}

// At the end nextEntry() returns 0 without moving the cursor, so further calls repeat the same
// answer.
TEST(IgesFileTest, NextEntryStaysAtZeroUntilRewound) {
  IgesFile file;
  loadText(file, igesText({}, kGlobal, {{.type = 116, .parameters = "116;"}}));
  file.rewindEntries();
  EXPECT_EQ(file.nextEntry(), 1);
  EXPECT_EQ(file.nextEntry(), 0);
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
  // The slot is chosen by entry.sequence, still 3 from readEntry(); changing that field would
  // overwrite another entry.
  file.writeEntry(entry);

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
  const std::tuple<int, const char*> cases[] = {
      {6, ".333333;"}, {15, ".333333333333333;"}, {17, ".33333333333333331;"}};
  for (const auto& [digits, text] : cases) {
    SCOPED_TRACE(digits);
    IgesFile file;
    loadText(file,
             igesText({}, kGlobal, {{.type = 116, .parameters = "116;"}}));
    DirectoryEntry entry;
    file.readEntry(1, entry);
    // This must follow loadText(), since load() may replace the digit count with global parameter
    // 11.
    file.setRealDigits(digits);
    file.beginRecord();
    file.writeReal(1.0 / 3.0);
    // endRecord() redirects the entry to the new record; without it the seek below would find the
    // loaded 116 again.
    file.endRecord(entry);
    file.seekParameters(entry, false);
    // Records occupy whole 64-column lines, so only the start of the region is compared.
    EXPECT_EQ(regionText(file).substr(0, std::string_view(text).size()), text);
  }
}

// The partner of the lone D line is read as a P line, which load() treats as fatal. EXPECT_EXIT
// runs the load in a child process, so the test program itself survives.
TEST(IgesFileDeathTest, OddNumberOfDirectoryLinesEndsTheRun) {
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

}  // namespace
}  // namespace surfmend
