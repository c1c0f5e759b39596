/*
 * Checks the writer end to end: a test builds the text of an exchange file, loads it, has it
 * written to a temporary file, and compares the lines read back with expected ones. loadAndWrite()
 * does this in one call and writeOut() only the second half, for the test that changes an entry
 * between loading and writing. Both return a Written, whose lines section() sorts out by section
 * letter. A plain reference layout serves as the yardstick for random parameter data. The limit on
 * section lengths is tested by calling its function directly, with counts no test could afford to
 * write.
 */
#include "iges/exchange_file_writer.h"

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "iges/iges_file.h"
#include "io/output_file.h"
#include "platform/files.h"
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
using testing_support::readFile;
using testing_support::tempPath;
using testing_support::TestEntity;

// What one run of the writer left behind: the lines of the file without their newlines, and
// whatever went to stderr while it wrote.
struct Written {
  std::vector<std::string> lines;
  std::string err;

  // The section letter stands in column 73, index 72, behind 72 data columns. The size check keeps
  // the index inside a line that came out too short. The Terminate line starts with an S but has
  // its T at index 72, so asking for 'S' does not pick it up.
  std::vector<std::string> section(char letter) const {
    std::vector<std::string> result;
    for (const std::string& each : lines) {
      if (each.size() > 72 && each[72] == letter) result.push_back(each);
    }
    return result;
  }
};

// Stderr is captured around writeFile() alone, so `err` holds the writer's messages and no others.
// The file is read back only after close(), because lines are gathered in the output's buffer
// before they reach the disk.
Written writeOut(IgesFile& file) {
  const std::string path = tempPath(".out.igs");
  UniqueFd fd(platform::openForWriting(path.c_str()));
  EXPECT_TRUE(platform::truncateToEmpty(fd.get()));
  OutputFile output;
  output.adopt(std::move(fd));
  testing::internal::CaptureStderr();
  EXPECT_EQ(file.writeFile(output), 0);
  Written written;
  written.err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(output.close());
  const std::string text = testing_support::readOutput(path);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    written.lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return written;
}

// Messages from loading are captured and dropped. That capture has to end before writeOut() starts
// its own, since googletest allows one stderr capture at a time.
Written loadAndWrite(const std::string& text) {
  IgesFile file;
  testing::internal::CaptureStderr();
  loadText(file, text);
  testing::internal::GetCapturedStderr();
  return writeOut(file);
}

TEST(ExchangeFileWriterTest, EveryLineIsEightyColumns) {
  const Written written = loadAndWrite(igesText(
      {"start one", "start two"}, kGlobal,
      {{.type = 128, .parameters = "128,1,2,3.5,4.;", .status = "00010000"},
       {.type = 144,
        .parameters = "144,1,1,0,5;",
        .label = "FACE",
        .subscript = 3}}));
  for (const std::string& each : written.lines) EXPECT_EQ(each.size(), 80U);
  EXPECT_EQ(written.lines.front(), line("start one", 'S', 1));
  EXPECT_EQ(written.lines.back(), "S      2G      3D      4P      2" +
                                      std::string(40, ' ') + "T      1");
  // A status read as 00010000 is kept as a number, so without zero padding it comes out as 10000
  // behind three blanks.
  EXPECT_EQ(written.section('D')[0],
            "     128       1       0       1       0       0       0       0"
            "   10000D      1");
  // Second line of the second entry, hence index 3. The two blank fields after the form and the
  // right-justified label leave 20 blanks before FACE, and the subscript 3 follows in the last
  // field.
  EXPECT_EQ(written.section('D')[3],
            "     144       0       0       1       0                    FACE"
            "       3D      4");
  EXPECT_EQ(written.section('P')[1], parameterLine("144,1,1,0,5;", 3, 2));
  EXPECT_EQ(written.err, "");
}

// The Global section is written even when there is nothing else, so its count stays 3 while the
// others are 0.
TEST(ExchangeFileWriterTest, NoEntriesAndNoStartSection) {
  const Written written = loadAndWrite(igesText({}, kGlobal, {}));
  EXPECT_TRUE(written.section('S').empty());
  EXPECT_TRUE(written.section('D').empty());
  EXPECT_EQ(written.lines.back(), "S      0G      3D      0P      0" +
                                      std::string(40, ' ') + "T      1");
}

TEST(ExchangeFileWriterTest, ParameterDataIsLaidOutAfreshInDirectoryOrder) {
  const std::string missing =
      " points to parameter lines that the file does not hold; written "
      "blank.\n";
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> parameterLines;
    std::vector<std::string> pointers;  // Of each entry, in order.
    std::vector<std::string> counts;    // Written back as they were read.
    std::string err;
  };
  // The expected pointers are running sums of the counts, starting at 1. Counts 1, 1, 1, 0, 1 give
  // 1, 2, 3, 4, 4: entry 7 takes no line, so entry 9 gets the same pointer. Counts 2, 2, -1, 1
  // give 1, 3, 5, 5: the negative count is written back but moves nothing. Entry 3 of the second
  // case draws no type message, because its first line is there and begins with 116.
  const Case cases[] = {
      {"entry 1's data comes last in the input, entries 3 and 5 share a "
       "line, and entry 7 has none (its type then reads as 0)",
       globalSection(kGlobal) + directoryLines(116, 3, 1, 1) +
           directoryLines(116, 1, 1, 3) + directoryLines(116, 1, 1, 5) +
           directoryLines(116, 1, 0, 7) + directoryLines(116, 2, 1, 9) +
           parameterLine("116,3.,3.;", 3, 1) + "\n" +
           parameterLine("116,9.;", 9, 2) + "\n" +
           parameterLine("116,1.,1.;", 1, 3) + "\n",
       {parameterLine("116,1.,1.;", 1, 1), parameterLine("116,3.,3.;", 3, 2),
        parameterLine("116,3.,3.;", 5, 3), parameterLine("116,9.;", 9, 4)},
       {"       1", "       2", "       3", "       4", "       4"},
       {"       1", "       1", "       1", "       0", "       1"},
       "Type Mismatch between DE & PD @DE=7\n"},
      {"entry 1 points at line 0, entry 3 runs one line past the store, "
       "entry 5 claims a negative count (no line is laid out for it): the "
       "missing lines come out blank, with one warning an entry",
       globalSection(kGlobal) + directoryLines(116, 0, 2, 1) +
           directoryLines(116, 2, 2, 3) + directoryLines(116, 1, -1, 5) +
           directoryLines(116, 1, 1, 7) + parameterLine("116,1.;", 1, 1) +
           "\n" + parameterLine("116,3.;", 3, 2) + "\n",
       {parameterLine("", 1, 1), parameterLine("", 1, 2),
        parameterLine("116,3.;", 3, 3), parameterLine("", 3, 4),
        parameterLine("116,1.;", 7, 5)},
       {"       1", "       3", "       5", "       5"},
       {"       2", "       2", "      -1", "       1"},
       "Type Mismatch between DE & PD @DE=1\nWarning, DE 1" + missing +
           "Warning, DE 3" + missing + "Type Mismatch between DE & PD @DE=5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Written written = loadAndWrite(c.text);
    EXPECT_EQ(written.section('P'), c.parameterLines);
    std::vector<std::string> pointers;
    std::vector<std::string> counts;
    const std::vector<std::string> directory = written.section('D');
    // Each entry has two directory lines. The pointer is the second field of the first, the line
    // count the fourth field of the second.
    for (std::size_t at = 0; at + 1 < directory.size(); at += 2) {
      pointers.push_back(directory[at].substr(8, 8));
      counts.push_back(directory[at + 1].substr(24, 8));
    }
    EXPECT_EQ(pointers, c.pointers);
    EXPECT_EQ(counts, c.counts);
    EXPECT_EQ(written.lines.back().substr(24, 8),
              "P" +
                  std::string(
                      7 - std::to_string(c.parameterLines.size()).size(), ' ') +
                  std::to_string(c.parameterLines.size()));
    EXPECT_EQ(written.err, c.err);
  }
}

// The parameter section as the plainest loop lays it out, one record at a
// time: each entry's lines in directory order, taken from the stored lines
// its pointer names, and blank where the store holds none.
struct ReferenceEntry {
  // Counted from 1 within the parameter section; 0 names no line.
  int pointer = 0;
  int count = 0;
  int sequence = 0;
};
// Line numbers run on across entries, so they come from the size of the result so far. A count of
// 0 or less adds no line.
std::vector<std::string> referenceParameterLines(
    const std::vector<ReferenceEntry>& entries,
    const std::vector<std::string>& stored) {
  std::vector<std::string> lines;
  for (const ReferenceEntry& entry : entries) {
    for (int k = 0; k < entry.count; ++k) {
      const long at = static_cast<long>(entry.pointer) + k;
      const bool held =
          entry.pointer >= 1 && at <= static_cast<long>(stored.size());
      lines.push_back(
          parameterLine(held ? stored[static_cast<std::size_t>(at - 1)] : "",
                        entry.sequence, static_cast<int>(lines.size() + 1)));
    }
  }
  return lines;
}

// The batched writer against the reference, on entries whose counts lie at
// the edges of its batches of 64 records and whose pointers run past the
// store, share lines or name none.
TEST(ExchangeFileWriterTest, ParameterLinesAreTheOneRecordAtATimeLayout) {
  // A fixed seed gives the same rounds on every run, so the round named in a failure can be
  // repeated.
  std::mt19937 random(64);
  const std::string alphabet = "0123456789,.;E-+ ABCxyz";
  static constexpr int kCountEdges[] = {0,   1,   2,   63,  64,  65, 127,
                                        128, 129, 191, 192, 193, -1};
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::string> stored(50 + random() % 400);
    for (std::string& record : stored) {
      // Mostly records that begin with the entries' type, so that the
      // type check passes on the first batch; the others make it look again.
      record = random() % 4 == 0 ? "" : "116,";
      record.resize(64, ' ');
      for (std::size_t k = record[0] == '1' ? 4 : 0; k < 64; ++k) {
        record[k] = alphabet[random() % alphabet.size()];
      }
    }
    std::vector<ReferenceEntry> entries(1 + random() % 8);
    std::string text = globalSection(kGlobal);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      ReferenceEntry& entry = entries[i];
      entry.sequence = static_cast<int>(2 * i + 1);
      // The cap below compares as int, so that -1 stays -1; as an unsigned number it would become
      // huge and be cut to the store's size. With 50 stored lines, a drawn 193 becomes 50.
      entry.count = random() % 2 == 0
                        ? kCountEdges[random() % std::size(kCountEdges)]
                        : static_cast<int>(random() % 300);
      // More than the section holds ends the run (IgesFileDeathTest).
      entry.count = std::min(entry.count, static_cast<int>(stored.size()));
      // Pointers reach up to 70 lines past the store, more than a batch of 64, so an entry may
      // find no line at all, or run out in its first batch or a later one.
      entry.pointer =
          random() % 16 == 0
              ? 0
              : 1 + static_cast<int>(random() % (stored.size() + 70));
      text += directoryLines(116, entry.pointer, entry.count, entry.sequence);
    }
    // The stored lines all name entry 1 as their owner, whichever entries point at them. The
    // expected lines carry the sequence number of the entry they are written for, so a back
    // pointer copied from the input would show.
    for (std::size_t i = 0; i < stored.size(); ++i) {
      text += parameterLine(stored[i], 1, static_cast<int>(i + 1)) + "\n";
    }
    const Written written = loadAndWrite(text);
    const std::vector<std::string> expected =
        referenceParameterLines(entries, stored);
    const std::vector<std::string> got = written.section('P');
    // The sizes must agree before the loop, which indexes `expected` by positions in `got`.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      ASSERT_EQ(got[k], expected[k]) << "line " << k + 1;
    }
  }
}

TEST(ExchangeFileWriterTest, GlobalSectionIsRewrittenFromTheParsedParameters) {
  struct Case {
    std::string global;
    // The data columns of each line, without trailing blanks; line() adds the padding, the letter
    // and the number.
    std::vector<std::string> expected;
  };
  // In the last case `,,100H` and 66 of the x's fill the 72 data columns, and the other 34 go to
  // the next line: a string may break anywhere. The 37 characters of short parameters after it
  // bring that line to 71. The next `0,` would need 73, so it moves on whole to a third line and
  // column 72 stays blank.
  const Case cases[] = {
      // Defaults come out explicit: integers 0, reals 0., strings empty.
      {"1H,,1H;,,,,,,,,,,,,,,,,,,,,,,,;",
       {",,,,,,0,0,0,0,0,,0.,0,,0,0.,,0.,0.,,,0,0,;"}},
      // Spelt-out default delimiters become empty parameters; the text
      // needs fewer lines than the input had.
      {std::string("1H,,1H;,4HTEST,") + std::string(200, ' ') + ",;",
       {",,4HTEST,,,,0,0,0,0,0,,0.,0,,0,0.,,0.,0.,,,0,0,;"}},
      // Other delimiters come out as one-character strings.
      {"1H//1H#/1HA/1HB/#",
       {"1H//1H#/1HA/1HB///0/0/0/0/0//0./0//0/0.//0./0.///0/0/#"}},
      // A long string spills onto more lines than the input had.
      {"1H,,1H;,100H" + std::string(100, 'x') + ";",
       {",,100H" + std::string(66, 'x'),
        std::string(34, 'x') + ",,,,0,0,0,0,0,,0.,0,,0,0.,,0.,0.,,,0,", "0,;"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.global);
    const Written written = loadAndWrite(
        igesText({}, c.global, {{.type = 144, .parameters = "144,1,0,0,3;"}}));
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      expected.push_back(line(c.expected[i], 'G', static_cast<int>(i + 1)));
    }
    EXPECT_EQ(written.section('G'), expected);
    // One digit behind six blanks is enough here, as no case needs more than three lines.
    EXPECT_EQ(written.lines.back().substr(8, 8),
              "G" + std::string(6, ' ') + std::to_string(c.expected.size()));
  }
}

TEST(ExchangeFileWriterTest, ProducerDecidesTheSubscriptColumn) {
  // The rows that are not forced each fail one condition: a lower-case t, V51 without the full
  // stop, no ZEVRANT, and no system name at all.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"7HTellvar", "13HZEVRANT V5.1", true},
      {"11HTellvar CAD", "10HZEVRANT 5.", true},
      {"7Htellvar", "13HZEVRANT V5.1", false},
      {"7HTellvar", "12HZEVRANT V51", false},
      {"7HTellvar", "4HV5.1", false},
      {"", "13HZEVRANT V5.1", false},
  };
  for (const auto& [native, preprocessor, forced] : cases) {
    SCOPED_TRACE(std::string(native) + " / " + preprocessor);
    // The two delimiters and two short strings come first, which puts the names at parameters 5
    // and 6, where the writer looks for them.
    const std::string global =
        std::string("1H,,1H;,1HA,1HB,") + native + "," + preprocessor + ",32;";
    const Written written = loadAndWrite(
        igesText({}, global,
                 {{.type = 144, .parameters = "144,1,0,0,3;"},
                  {.type = 128, .parameters = "128,0;", .subscript = 7}}));
    const std::vector<std::string> directory = written.section('D');
    // The subscript fills columns 65-72 of an entry's second line. The second entry's 7 is written
    // either way; only a 0 depends on the producer.
    EXPECT_EQ(directory[1].substr(64, 8), forced ? "       0" : "        ");
    EXPECT_EQ(directory[3].substr(64, 8), "       7");
  }
}

TEST(ExchangeFileWriterTest, DirectoryFieldsAreWrittenAsNumbers) {
  // Blank fields become 0; the second line repeats the first line's type;
  // columns 41-56 are blank whatever the input held there.
  const std::string text =
      globalSection(kGlobal) +
      line("     144       1" + std::string(48, ' ') + "       1", 'D', 7) +
      "\n" +
      line("     142                       1        XXXXXXXXXXXXXXXX   LABEL",
           'D', 9) +
      "\n" + parameterLine("144,1,0,0,3;", 1, 1) + "\n";
  const Written written = loadAndWrite(text);
  const std::vector<std::string> directory = written.section('D');
  EXPECT_EQ(directory[0], line("     144       1       0       0       0"
                               "       0       0       0       1",
                               'D', 1));
  EXPECT_EQ(directory[1], line("     144       0       0       1       0"
                               "                   LABEL",
                               'D', 2));
}

TEST(ExchangeFileWriterTest, ShortStartRecordStaysOneLine) {
  std::string text = igesText({"abcdefghijklmnop", "second"}, kGlobal,
                              {{.type = 144, .parameters = "144,1,0,0,3;"}});
  // Index 9 is the j of the first Start line, so the NUL leaves a record of nine characters,
  // `abcdefghi`.
  text[9] = '\0';
  const Written written = loadAndWrite(text);
  const std::vector<std::string> start = written.section('S');
  ASSERT_EQ(start.size(), 2U);
  // Start text is right-justified: 63 blanks and nine characters make 72 columns. Had the record's
  // newline been kept, the line would have split in two.
  EXPECT_EQ(start[0], std::string(63, ' ') + "abcdefghiS      1");
  EXPECT_EQ(start[1], line("second", 'S', 2));
}

// Sequence numbers have seven columns: a section of more lines than they
// count is refused before a byte is written, whichever section it is.
TEST(ExchangeFileWriterTest, NoSectionPassesSevenDigitsOfLines) {
  using Counts = IgesFile::OutputLineCounts;
  // The counts stand in the order Start, Global, Directory Entry, Parameter Data. 9999999 is the
  // last count that fits; the directory stops at 9999998 because its lines come in pairs. The last
  // row is six entries that each claim the most an eight-column field can hold.
  const std::pair<Counts, const char*> cases[] = {
      {{}, nullptr},
      {{9999999, 9999999, 9999998, 9999999}, nullptr},
      {{10000000, 1, 2, 1}, "Start"},
      {{1, 10000000, 2, 1}, "Global"},
      {{1, 1, 10000000, 1}, "Directory Entry"},
      {{1, 1, 2, 10000000}, "Parameter Data"},
      {{1, 1, 2, std::int64_t{6} * 99999999}, "Parameter Data"},
  };
  for (const auto& [counts, section] : cases) {
    const char* const found = sectionPastTheLimit(counts);
    // Null becomes an empty string first, since a std::string must not be built from a null
    // pointer.
    EXPECT_EQ(found == nullptr ? "" : found,
              std::string(section == nullptr ? "" : section));
  }
}

// The parameter count the writer checks is the one it writes: each entry's
// lines as declared, the repaired ones with their new count, a negative
// count none.
TEST(ExchangeFileWriterTest, CountedLinesAreTheLinesWritten) {
  std::string text = globalSection(kGlobal);
  // Counts 2, -4 and 1 must add up to 3; a plain sum would give -1.
  text += directoryLines(116, 1, 2, 1) + directoryLines(116, 3, -4, 3) +
          directoryLines(116, 3, 1, 5);
  for (int i = 1; i <= 3; ++i) {
    text += parameterLine("116,1.;", 1, i) + "\n";
  }
  IgesFile file;
  loadText(file, text);
  EXPECT_EQ(file.outputLineCounts().parameter, 3);
  DirectoryEntry entry;
  file.readEntry(5, entry);
  file.beginRecord();
  file.writeInt(116);
  file.writeString(std::string(200, 'x'));
  // The new record is `116,`, `200H`, the 200 characters and a closing delimiter, 209 in all,
  // which takes four lines of 64. endRecord() puts the new count into both `entry` and the file,
  // so the total becomes 2 + 0 + 4 = 6 with no further call.
  file.endRecord(entry);
  EXPECT_EQ(entry.parameterLineCount, 4);
  EXPECT_EQ(file.outputLineCounts().parameter, 6);
  const Written written = writeOut(file);
  EXPECT_EQ(file.outputLineCounts().parameter,
            static_cast<std::int64_t>(written.section('P').size()));
  // The entry with the negative count still has its two directory lines.
  EXPECT_EQ(file.outputLineCounts().directory, 6);
}

// An entry whose lines run past the store by more than one batch of the
// writer's is warned of once.
TEST(ExchangeFileWriterTest, LinesPastTheStoreAreWarnedOfOnceAnEntry) {
  std::string text = globalSection(kGlobal) + directoryLines(116, 1, 1, 1) +
                     directoryLines(116, 100, 150, 3);
  for (int i = 1; i <= 150; ++i) {
    text += parameterLine("116,1.;", i < 100 ? 1 : 3, i) + "\n";
  }
  const Written written = loadAndWrite(text);
  const std::string warning =
      "Warning, DE 3 points to parameter lines that the file does not hold; "
      "written blank.\n";
  // Equal first and last positions rule out a second warning, but they are also equal when there
  // is none, so the next check is needed too.
  EXPECT_EQ(written.err.find(warning), written.err.rfind(warning));
  EXPECT_NE(written.err.find(warning), std::string::npos) << written.err;
  EXPECT_EQ(written.section('P').size(), 151U);
}

}  // namespace
}  // namespace surfmend
