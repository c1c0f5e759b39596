/*
 * Tests TrimmedSurface on small generated IGES files. A type-144 record is read into an entity and
 * its fields or list lookups are checked; the write tests then set PTO to 0 and let
 * writeParameters() append a new record. That record is read back through the entity itself, whose
 * DirectoryEntry part writeParameters() has pointed at the new lines. Other cases cover
 * delimiters, line breaks, a wrong type number and counts too large for the data.
 */
#include "entities/trimmed_surface.h"

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "iges/iges_file.h"
#include "support/test_support.h"

namespace surfmend {
namespace {

// Entities are released through their base: each class's own lists go
// with it.
static_assert(std::has_virtual_destructor_v<IgesEntity>);

using testing_support::igesText;
using testing_support::kGlobal;
using testing_support::loadText;
using testing_support::regionText;
using testing_support::SurfaceValues;
using testing_support::TestEntity;
using testing_support::valuesOf;

// A file whose third entry (sequence 5) is the type-144 entity under test,
// between two others, so that pointers are not trivially 1.
std::unique_ptr<IgesFile> fileWithSurface(const TestEntity& surface,
                                          std::string_view global = kGlobal) {
  // The heap object keeps its address when the function returns, which matters because an entity
  // read from it holds that address in owner. The caller must keep the file alive as long as the
  // entity.
  auto file = std::make_unique<IgesFile>();
  loadText(*file, igesText({"s"}, global,
                           {{.type = 128, .parameters = "128,1,1,1,1;"},
                            {.type = 126, .parameters = "126,1,1;"},
                            surface}));
  return file;
}

// Moves the parameter store to the entry's first line, then takes the text from there. A
// TrimmedSurface can be passed as the entry, so after writeParameters() this finds the new record,
// not the input one.
std::string recordText(IgesFile& file, const DirectoryEntry& entry) {
  file.seekParameters(entry, false);
  return regionText(file);
}

// Rounds up to whole lines of 64 data columns and fills the last with blanks: 23 characters give
// (23 + 63) / 64 = 1 line and 41 blanks. Exactly 64 characters get none, and an empty text stays
// empty.
std::string padTo64(const std::string& text) {
  const std::size_t lines = (text.size() + 63) / 64;
  return text + std::string(lines * 64 - text.size(), ' ');
}

// The written record spells out NV and NP even where the input stops before them, so
// "144,11,0,2,13,15,17;" comes back ending in ",0,0;".
struct SurfaceCase {
  std::string record;
  SurfaceValues read;
  std::string writtenBack;  // With PTO cleared.
};

TEST(TrimmedSurfaceTest, ReadsAndWritesBackTheRecord) {
  // One case a row: PTS, N1, N2, PTO, PTI, NV, back pointers, NP,
  // properties.
  // clang-format off
  const SurfaceCase cases[] = {
      {"144,11,0,2,13,15,17;", {11, 0, 2, 13, {15, 17}, 0, {}, 0, {}},
       "144,11,0,2,0,15,17,0,0;"},
      {"144,11,0,1,13,15,2,21,23,1,25;",
       {11, 0, 1, 13, {15}, 2, {21, 23}, 1, {25}},
       "144,11,0,1,0,15,2,21,23,1,25;"},
      // N2 = 0: the parameter after PTO is NV.
      {"144,11,0,0,13,2,5,6,0;", {11, 0, 0, 13, {}, 2, {5, 6}, 0, {}},
       "144,11,0,0,0,2,5,6,0;"},
      // N2 = -1: no inner pointer; written back as it was read.
      {"144,11,0,-1,13,1,7,0;", {11, 0, -1, 13, {}, 1, {7}, 0, {}},
       "144,11,0,-1,0,1,7,0;"},
      // N2 larger than the record: the missing pointers read as 0.
      {"144,11,0,3,13,15;", {11, 0, 3, 13, {15, 0, 0}, 0, {}, 0, {}},
       "144,11,0,3,0,15,0,0,0,0;"},
      // Parameters after the properties are dropped.
      {"144,11,0,0,13,0,1,5,99,98;", {11, 0, 0, 13, {}, 0, {}, 1, {5}},
       "144,11,0,0,0,0,1,5;"},
      // Empty parameters come back as explicit zeros.
      {"144,11,,,13;", {11, 0, 0, 13, {}, 0, {}, 0, {}}, "144,11,0,0,0,0,0;"},
  };
  // clang-format on
  for (const SurfaceCase& c : cases) {
    SCOPED_TRACE(c.record);
    auto file = fileWithSurface({.type = 144, .parameters = c.record});
    TrimmedSurface surface(*file, 5);
    EXPECT_EQ(valuesOf(surface), c.read);
    EXPECT_FALSE(surface.countsExceedData());

    // Every case reads PTO as 13, so clearing it makes the new record differ from the input:
    // finding the old lines again would fail the text comparison below.
    surface.outerBoundary = 0;
    surface.writeParameters();
    // The store held 3 input lines: the new record is line 4.
    EXPECT_EQ(surface.parameterPointer, 4);
    EXPECT_EQ(surface.parameterLineCount, 1);
    EXPECT_EQ(recordText(*file, surface), padTo64(c.writtenBack));
  }
}

TEST(TrimmedSurfaceTest, IsItsDirectoryEntryReadFromItsOwner) {
  auto file = fileWithSurface({.type = 144, .parameters = "144,1,0,2,3,4,5;"});
  const TrimmedSurface surface(*file, 5);
  DirectoryEntry entry;
  file->readEntry(5, entry);
  // The cast picks DirectoryEntry's own field-by-field comparison, so the surface's parameter
  // values play no part in it.
  EXPECT_EQ(static_cast<const DirectoryEntry&>(surface), entry);
  EXPECT_EQ(surface.owner, file.get());
}

TEST(TrimmedSurfaceTest, InnerAtOutsideTheListIsZero) {
  auto file = fileWithSurface({.type = 144, .parameters = "144,1,0,2,3,4,5;"});
  const TrimmedSurface surface(*file, 5);
  EXPECT_EQ(surface.innerAt(0), 4);
  EXPECT_EQ(surface.innerAt(1), 5);
  // With N2 = 2 the valid indexes are 0 and 1, so -1 and 2 are the nearest ones outside on either
  // side.
  EXPECT_EQ(surface.innerAt(-1), 0);
  EXPECT_EQ(surface.innerAt(2), 0);
}

// The record written back has 120 characters. Its head "144,1001,0,20,0," takes 16 and nine
// pointers with their commas take 45, which makes 61; "2019" would end in column 65, so it opens
// the second line and three blanks fill the first.
TEST(TrimmedSurfaceTest, LongRecordContinuesOnFurtherLines) {
  std::string record = "144,1001,0,20,1003";
  std::string expected = "144,1001,0,20,0";
  for (int i = 0; i < 20; ++i) {
    record += "," + std::to_string(2001 + 2 * i);
    expected += "," + std::to_string(2001 + 2 * i);
  }
  record += ";";
  expected += ",0,0;";
  auto file = fileWithSurface({.type = 144, .parameters = record});
  TrimmedSurface surface(*file, 5);
  ASSERT_EQ(surface.innerBoundaries.size(), 20U);
  surface.outerBoundary = 0;
  surface.writeParameters();
  EXPECT_EQ(surface.parameterLineCount, 2);
  const std::string text = recordText(*file, surface);
  // Integers are never split: the first line breaks before a whole token.
  EXPECT_EQ(text.substr(0, 64),
            "144,1001,0,20,0,2001,2003,2005,2007,2009,2011,2013,2015,2017,   ");
  // Skips the 61 characters on the first line, not 64, because its three filling blanks are not
  // part of expected.
  EXPECT_EQ(text.substr(64), padTo64(expected.substr(61)));
}

TEST(TrimmedSurfaceTest, NonDefaultDelimitersAreWrittenBack) {
  // The global text names its own delimiters as counted strings: "1H/" makes the slash the
  // parameter delimiter, the next slash already separates, and "1H#" makes # the record delimiter.
  auto file = fileWithSurface({.type = 144, .parameters = "144/11/0/1/13/15#"},
                              "1H//1H#/4HSEND/");
  TrimmedSurface surface(*file, 5);
  EXPECT_EQ(surface.innerAt(0), 15);
  surface.outerBoundary = 0;
  surface.writeParameters();
  EXPECT_EQ(recordText(*file, surface), padTo64("144/11/0/1/0/15/0/0#"));
}

TEST(TrimmedSurfaceTest, OtherTypeAtTheHeadWarnsOnceAndWritesBack144) {
  auto file = fileWithSurface({.type = 144, .parameters = "126,11,0,0,13;"});
  // Capturing must start before the constructor, which gives the warning. Comparing the whole
  // captured text also fails if the message appears twice.
  testing::internal::CaptureStderr();
  TrimmedSurface surface(*file, 5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Type Mismatch between DE & PD @DE=5\n");
  EXPECT_EQ(surface.outerBoundary, 13);
  surface.outerBoundary = 0;
  surface.writeParameters();
  EXPECT_EQ(recordText(*file, surface), padTo64("144,11,0,0,0,0,0;"));
}

// The counts stay as they were read, while the inner and property lists are left empty. In the
// third row only NP is too large, yet the inner list is checked there as well, being empty because
// N2 is 0.
TEST(TrimmedSurfaceTest, CountsTheDataCannotBackMakeNoLists) {
  const std::tuple<const char*, std::int32_t, std::int32_t, std::int32_t>
      cases[] = {
          {"144,11,0,2000000000,13,1,2;", 2000000000, 0, 0},
          {"144,11,0,0,13,2000000000,1;", 0, 2000000000, 0},
          {"144,11,0,0,13,1,5,2000000000;", 0, 1, 2000000000},
          {"144,11,0,65,13;", 65, 0, 0},  // One line holds 64 characters.
      };
  for (const auto& [record, inner, back, properties] : cases) {
    SCOPED_TRACE(record);
    auto file = fileWithSurface({.type = 144, .parameters = record});
    const TrimmedSurface surface(*file, 5);
    EXPECT_TRUE(surface.countsExceedData());
    EXPECT_EQ(surface.innerCount, inner);
    EXPECT_EQ(surface.backPointerCount, back);
    EXPECT_EQ(surface.propertyCount, properties);
    EXPECT_TRUE(surface.innerBoundaries.empty());
    EXPECT_TRUE(surface.properties.empty());
  }
}

// The other side of the limit from the 65 above: 64 pointers still pass for one line of 64
// characters, so the list is made and filled with zeros.
TEST(TrimmedSurfaceTest, SmallCountsPastTheRecordKeepTheirZeros) {
  auto file = fileWithSurface({.type = 144, .parameters = "144,11,0,64,13;"});
  const TrimmedSurface surface(*file, 5);
  EXPECT_FALSE(surface.countsExceedData());
  EXPECT_EQ(surface.innerBoundaries, std::vector<std::int32_t>(64, 0));
}

}  // namespace
}  // namespace surfmend
