/*
 * Checks the writer at two levels. The placement table drives a ParameterWriter directly over a
 * fresh scratch store and compares whole 64-column lines. The other tests go through an IgesFile
 * loaded from text: writeRecord appends a record for entry 1 and reads its lines back, and the
 * tests then look at the entry's pointer and line count, the delimiters taken from the Global
 * section, and whether values survive reading and rewriting.
 */
#include "iges/parameter_writer.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "iges/iges_file.h"
#include "io/scratch_store.h"
#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::igesText;
using testing_support::kGlobal;
using testing_support::loadText;
using testing_support::regionText;

std::unique_ptr<IgesFile> fileWithOneEntry(std::string_view global = kGlobal) {
  auto file = std::make_unique<IgesFile>();
  loadText(*file, igesText({}, global, {{.type = 144, .parameters = "144;"}}));
  return file;
}

// The lines as stored, blanks included, with the entry as endRecord left it.
struct Record {
  std::vector<std::string> lines;
  DirectoryEntry entry;
};

// Writes one record with `write` and reads its lines back from the store.
Record writeRecord(IgesFile& file,
                   const std::function<void(IgesFile&)>& write) {
  Record record;
  file.readEntry(1, record.entry);
  file.beginRecord();
  write(file);
  // This sets the entry's parameter pointer and line count, which the seek below needs to find the
  // new record and not the loaded one.
  file.endRecord(record.entry);
  file.seekParameters(record.entry, false);
  const std::string text = regionText(file);
  // The store holds no line ends, so lines are told apart by width alone.
  for (std::size_t at = 0; at < text.size(); at += 64) {
    record.lines.push_back(text.substr(at, 64));
  }
  return record;
}

// The text must have at most 64 characters: the subtraction is unsigned and would wrap around for
// a longer one.
std::string pad(const std::string& text) {
  return text + std::string(64 - text.size(), ' ');
}

// Five tokens of eleven characters: the line then holds 55.
void fill55(ParameterWriter& file) {
  for (int i = 0; i < 5; ++i) file.writeInt(1234567890);
}
// Nine columns remain after this, so one more integer of n digits brings the fill to 56 + n.
const std::string k55 =
    "1234567890,1234567890,1234567890,1234567890,1234567890,";

// Expected lines show the record delimiter in place of the last parameter delimiter, since
// endRecord overwrites that one and adds nothing.
TEST(ParameterWriterTest, PlacementAtWidth64) {
  struct Case {
    const char* name;
    std::function<void(ParameterWriter&)> write;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"fill 60, a token that fills the line",
       [](ParameterWriter& f) {
         fill55(f);
         f.writeInt(1234);
         EXPECT_EQ(f.lineFill(), 60);
         f.writeInt(144);
         // A full line stays in the buffer until something else needs room, so the fill reads 64
         // here, not 0. The 7 then starts the second line.
         EXPECT_EQ(f.lineFill(), 64);
         f.writeInt(7);
       },
       {k55 + "1234,144,", pad("7;")}},
      {"fill 61, a token one too long",
       [](ParameterWriter& f) {
         fill55(f);
         f.writeInt(12345);
         f.writeInt(1234);
       },
       {pad(k55 + "12345,"), pad("1234;")}},
      {"fill 62, a string prefix that would end in column 64",
       [](ParameterWriter& f) {
         // Seven more characters make 62. "2H" would end in column 64 with no room for the A, so
         // the whole string moves down.
         fill55(f);
         f.writeInt(123456);
         f.writeString("AB");
       },
       {pad(k55 + "123456,"), pad("2HAB;")}},
      {"fill 61, a string split after its first character",
       [](ParameterWriter& f) {
         // At fill 61 the prefix ends in column 63 and the A takes column 64. The B and the
         // delimiter run on to the next line.
         fill55(f);
         f.writeInt(12345);
         f.writeString("AB");
       },
       {k55 + "12345,2HA", pad("B;")}},
      {"a string longer than a line",
       [](ParameterWriter& f) { f.writeString(std::string(100, 'x')); },
       {"100H" + std::string(60, 'x'), pad(std::string(40, 'x') + ";")}},
      {"an empty string is an empty parameter",
       [](ParameterWriter& f) {
         // Three parameters give "1,", "," and ",", and the last comma becomes the semicolon.
         f.writeInt(1);
         f.writeString("");
         f.writeEmpty();
       },
       {pad("1,,;")}},
      {"writeEmpty on a full line",
       [](ParameterWriter& f) {
         // 55 + 9 fills the line, so the lone delimiter has to open a new one.
         fill55(f);
         f.writeInt(12345678);
         f.writeEmpty();
       },
       {k55 + "12345678,", pad(";")}},
      {"a record ending in column 64",
       [](ParameterWriter& f) {
         // The delimiter is replaced in column 64 itself, and no blank line follows.
         fill55(f);
         f.writeInt(12345678);
       },
       {k55 + "12345678;"}},
      {"nothing written", [](ParameterWriter&) {}, {pad("")}},
      {"a one-line record",
       [](ParameterWriter& f) {
         for (const int v : {144, 5, 0, 0, 0}) f.writeInt(v);
       },
       {pad("144,5,0,0,0;")}},
      {"extreme integers",
       [](ParameterWriter& f) {
         f.writeInt(INT_MIN);
         f.writeInt(INT_MAX);
         f.writeInt(-1);
       },
       {pad("-2147483648,2147483647,-1;")}},
      {"reals are never split",
       [](ParameterWriter& f) {
         // ".25," brings the fill to 59; "1.E-100," needs eight columns where five are left.
         fill55(f);
         f.writeReal(0.25);
         f.writeReal(1.0E-100);
       },
       {pad(k55 + ".25,"), pad("1.E-100;")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchStore store;
    store.create();
    // The writer keeps references to the store and the delimiters, so both are declared before it.
    const Delimiters delimiters;
    ParameterWriter writer(store, delimiters, 64);
    writer.beginRecord();
    c.write(writer);
    const ParameterWriter::Record record = writer.endRecord();
    EXPECT_EQ(record.firstLine, 1);
    EXPECT_EQ(record.lineCount, static_cast<std::int64_t>(c.lines.size()));
    std::string text(static_cast<std::size_t>(store.size()), '\0');
    store.seek(0);
    ASSERT_EQ(store.read(text.data(), text.size()), text.size());
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size(); at += 64) {
      lines.push_back(text.substr(at, 64));
    }
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(ParameterWriterTest, RecordsAreAppendedAndTheEntryPointsAtThem) {
  auto file = fileWithOneEntry();
  const Record first = writeRecord(*file, [](IgesFile& f) { f.writeInt(1); });
  EXPECT_EQ(first.entry.parameterPointer, 2);  // The input had one line.
  EXPECT_EQ(first.entry.parameterLineCount, 1);
  const Record second = writeRecord(
      *file, [](IgesFile& f) { f.writeString(std::string(70, 'y')); });
  EXPECT_EQ(second.entry.parameterPointer, 3);
  EXPECT_EQ(second.entry.parameterLineCount, 2);
  // The directory store agrees with the entry in memory.
  DirectoryEntry stored;
  file->readEntry(1, stored);
  EXPECT_EQ(stored.parameterPointer, 3);
  EXPECT_EQ(stored.parameterLineCount, 2);
}

TEST(ParameterWriterTest, NonDefaultDelimiters) {
  // The Global section opens with its own delimiters as strings: "1H/" makes the slash the
  // parameter delimiter and "1H#" the record delimiter.
  auto file = fileWithOneEntry("1H//1H#/4HSEND/");
  const Record record = writeRecord(*file, [](IgesFile& f) {
    f.writeInt(1);
    f.writeString("a/b");
    f.writeReal(2.5);
    f.writeEmpty();
  });
  // The slash inside "a/b" needs no escape because the count 3 covers it. The empty parameter's
  // slash is the one that becomes '#'.
  EXPECT_EQ(record.lines, std::vector<std::string>{pad("1/3Ha/b/2.5/#")});
}

TEST(ParameterWriterTest, WrittenValuesReadBack) {
  auto file = fileWithOneEntry();
  const std::vector<std::int32_t> ints = {0, -1, 144, INT_MAX, INT_MIN};
  // Delimiters within the text, a text that looks like a prefix, and one that spans lines: the
  // reader must go by the count alone.
  const std::vector<std::string> strings = {"A,B;C", ",", ";",
                                            std::string(150, 's'), "1H,"};
  // Reals whose shortest text reads back to the same double: the reader
  // builds values digit by digit, so only texts it rebuilds exactly count.
  const std::vector<double> exact = {0.0,    1.0, -2.5, 0.5,    100.0,
                                     1.0E15, 0.1, 12.5, 4096.0, -0.0};
  const Record record = writeRecord(*file, [&](IgesFile& f) {
    for (const std::int32_t v : ints) f.writeInt(v);
    for (const std::string& s : strings) f.writeString(s);
    for (const double v : exact) f.writeReal(v);
  });
  file->seekParameters(record.entry, false);
  // Values have to be read in the order and by the kinds they were written in.
  for (const std::int32_t v : ints) EXPECT_EQ(file->readInt(), v);
  for (const std::string& s : strings) EXPECT_EQ(file->readString(), s);
  for (const double v : exact) {
    const double got = file->readReal();
    // Bits are compared because -0.0 == 0.0 would hide a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got),
              std::bit_cast<std::uint64_t>(v))
        << v << " read as " << got;
  }
}

TEST(ParameterWriterTest, WrittenTextIsStableOverASecondRoundTrip) {
  // 0.3 is written .3 but reads back as 0.30000000000000004; written again
  // at 15 digits that is .3 once more, so repeated runs never drift.
  const std::vector<double> values = {0.3,           1.0 / 3.0, 2.0 / 3.0,
                                      1.0E-7,        123.456,   6.02214076E23,
                                      -9.87654321E-5};
  for (const double value : values) {
    SCOPED_TRACE(value);
    auto file = fileWithOneEntry();
    const Record first =
        writeRecord(*file, [&](IgesFile& f) { f.writeReal(value); });
    file->seekParameters(first.entry, false);
    const double readBack = file->readReal();
    const Record second =
        writeRecord(*file, [&](IgesFile& f) { f.writeReal(readBack); });
    // Only the lines are compared: the second record lies further on in the store, so the entries
    // differ.
    EXPECT_EQ(first.lines, second.lines);
  }
}

}  // namespace
}  // namespace surfmend
