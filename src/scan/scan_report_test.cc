/*
 * Checks the text and JSON forms of a report and the helpers beneath them. Reports are built by
 * hand from reportOn, then compared as exact text or, for JSON, read back with parseJson so that
 * the checks do not depend on how the JSON is spelled. The limit on warnings, the error report and
 * names that are not UTF-8 each get a test.
 */
#include "scan/scan_report.h"

#include <string>

#include <gtest/gtest.h>

#include "support/json.h"

namespace surfmend {
namespace {

using testing_support::Json;
using testing_support::parseJson;

// Each case goes through jsonString and back through a parser, so it shows both that the string is
// valid JSON and which bytes survive.
TEST(ScanReportTest, JsonStringsAreValidJsonForAnyBytes) {
  struct Case {
    const char* what;
    std::string text;
    std::string decoded;  // What a JSON reader gets back.
  };
  // An explicit length keeps the bytes after the NUL, where a plain literal would end. The
  // literals before "b" are split because a hex escape would otherwise take the b as one more
  // digit. A bad sequence comes back as one U+FFFD (EF BF BD) for each of its bytes: two for E2 82
  // cut short, four for F4 90 80 80.
  const Case cases[] = {
      {"plain", "models/a.igs", "models/a.igs"},
      {"quote and backslash", R"(a"b\c)", R"(a"b\c)"},
      {"control characters", std::string("a\nb\tc\x01\x1f\x7f", 8),
       std::string("a\nb\tc\x01\x1f\x7f", 8)},
      {"a NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"valid UTF-8 of every length", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"a stray byte",
       "a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"a cut sequence at the end", "a\xe2\x82", "a\xef\xbf\xbd\xef\xbf\xbd"},
      {"an overlong form", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"an encoded surrogate", "\xed\xa0\x80",
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"above U+10FFFF", "\xf4\x90\x80\x80",
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Json> value = parseJson(jsonString(c.text));
    ASSERT_TRUE(value.has_value()) << jsonString(c.text);
    EXPECT_EQ(value->kind, Json::Kind::kString);
    EXPECT_EQ(value->text, c.decoded);
  }
}

// The counts are set even for kError, which is what makes the null checks on an error report mean
// something.
ScanReport reportOn(ScanResult result) {
  ScanReport report;
  report.file = "m/a.igs";
  report.result = result;
  report.entities = 40;
  report.trimmedSurfaces = 12;
  return report;
}

TEST(ScanReportTest, TextLinesSayWhatWasFound) {
  ScanReport repair = reportOn(ScanResult::kRepairNeeded);
  // Each pair is the DE and the former pointer. The text names only the DE, so 29 and 43 do not
  // appear in the expected line.
  repair.repairs = {{31, 29}, {45, 43}};
  repair.leftUnchanged = {{7, UnchangedReason::kCountsExceedData}};
  repair.addWarningText("Types don't match @DE = 5.\n");
  ScanReport one = reportOn(ScanResult::kSound);
  // 1 and 0 pin the choice of word: only exactly one is singular.
  one.trimmedSurfaces = 1;
  ScanReport none = reportOn(ScanResult::kSound);
  none.trimmedSurfaces = 0;
  ScanReport failed = reportOn(ScanResult::kError);
  failed.error = "Error, incomplete DE section";
  failed.addWarningText("Types don't match @DE = 3.\n");
  const std::pair<const ScanReport*, std::string> cases[] = {
      {&repair,
       "m/a.igs: repair needed: 2 trimmed surfaces (DE 31, 45); 1 left "
       "unchanged (DE 7)\n  Types don't match @DE = 5.\n"},
      {&one, "m/a.igs: sound: 1 trimmed surface\n"},
      {&none, "m/a.igs: sound: 0 trimmed surfaces\n"},
      {&failed,
       "m/a.igs: error: Error, incomplete DE section\n"
       "  Types don't match @DE = 3.\n"},
  };
  for (const auto& [report, text] : cases) EXPECT_EQ(textReport(*report), text);
}

TEST(ScanReportTest, WarningsPastTheLimitAreCountedNotKept) {
  ScanReport report = reportOn(ScanResult::kSound);
  // The delimiter warning comes in two pieces that make one line.
  report.addWarningText("Error -- problem with global parameters -- ");
  report.addWarningText("assuming default delimiters.\n");
  // Runs from 1 to kMostWarnings + 2, which is 10002 lines. With the delimiter line that makes
  // 10003, so 10000 are kept, the last of them number 9999, and 3 are counted.
  for (long i = 1; i < ScanReport::kMostWarnings + 3; ++i) {
    report.addWarningText("Types don't match @DE = " + std::to_string(i) +
                          ".\n");
  }
  const std::vector<std::string_view> warnings = report.warnings();
  ASSERT_EQ(warnings.size(), ScanReport::kMostWarnings);
  EXPECT_EQ(warnings.front(),
            "Error -- problem with global parameters -- assuming default "
            "delimiters.");
  EXPECT_EQ(warnings.back(), "Types don't match @DE = 9999.");
  EXPECT_EQ(report.warningsOmitted, 3);

  const std::optional<Json> json = parseJson(jsonReport(report));
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ((*json)["warnings"].items.size(), ScanReport::kMostWarnings);
  EXPECT_EQ((*json)["warnings_omitted"].integer(), 3);
  EXPECT_TRUE(textReport(report).ends_with("  (3 more warnings not listed)\n"));
}

TEST(ScanReportTest, AnErrorReportHasNoFindings) {
  ScanReport report = reportOn(ScanResult::kError);
  report.repairs = {{31, 29}};  // Found before the error.
  report.error = "Error, unable to use temporary storage.";
  const std::optional<Json> json = parseJson(jsonReport(report));
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ((*json)["result"].text, "error");
  // reportOn put 40 and 12 here, and a repair was added, yet none of it may show.
  EXPECT_TRUE((*json)["entities"].isNull());
  EXPECT_TRUE((*json)["trimmed_surfaces"].isNull());
  EXPECT_TRUE((*json)["repairs"].items.empty());
  EXPECT_EQ((*json)["error"].text, report.error);
}

// A name that is not UTF-8 is given whole beside its readable form; any
// other name is not.
TEST(ScanReportTest, NamesThatAreNotUtf8ComeWholeInBase64) {
  // The names with FF and FE both read x, U+FFFD, .igs in "file"; only the base64 tells them
  // apart.
  const struct {
    std::string name;
    std::string bytes;  // Empty: no "file_bytes".
  } cases[] = {
      {"plain.igs", ""},         {"caf\xc3\xa9.igs", ""},
      {"x\xff.igs", "eP8uaWdz"}, {"x\xfe.igs", "eP4uaWdz"},
      {"\xed\xa0\x80", "7aCA"},  // A surrogate's form.
      {"a\xc3", "YcM="},
  };
  for (const auto& [name, bytes] : cases) {
    ScanReport report = reportOn(ScanResult::kSound);
    report.file = name;
    const std::optional<Json> json = parseJson(jsonReport(report));
    ASSERT_TRUE(json.has_value()) << bytes;
    const auto field = json->fields.find("file_bytes");
    if (bytes.empty()) {
      EXPECT_EQ(field, json->fields.end()) << name;
    } else {
      ASSERT_NE(field, json->fields.end()) << bytes;
      EXPECT_EQ(field->second.text, bytes);
    }
  }
  // Lengths from 0 to 4 cover each remainder by three: one byte left over gives two =, two give
  // one, none gives none.
  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foo"), "Zm9v");
  EXPECT_EQ(base64("foob"), "Zm9vYg==");
}

}  // namespace
}  // namespace surfmend
