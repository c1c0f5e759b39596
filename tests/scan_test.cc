// End-to-end tests of surfmend-scan: the built binary on fixtures, folders
// that mix them and the corpus, its reports read back field by field and
// its answers held against surfmend's own runs.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/folder_listing.h"
#include "support/corpus_support.h"
#include "support/json.h"
#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::banner;
using testing_support::CliResult;
using testing_support::corpusFiles;
using testing_support::freshDirectory;
using testing_support::HeldRun;
using testing_support::igesText;
using testing_support::Json;
using testing_support::kGlobal;
using testing_support::linesOf;
using testing_support::makeDefective;
using testing_support::namesIn;
using testing_support::onPosixSystem;
using testing_support::parseJson;
using testing_support::ProcessOptions;
using testing_support::readFile;
using testing_support::readOutput;
using testing_support::runScan;
using testing_support::runSurfmend;
using testing_support::tempPath;
using testing_support::TestEntity;
using testing_support::writeFile;

// The scan joins a folder and the names below it with this, and reports are compared as exact
// text, so expected paths are built with it. Fixtures are often written through a plain "/", which
// Windows accepts as well.
const std::string kSeparator(1, pathSeparator());

std::string bracket() { return readFile(SURFMEND_EXAMPLES "/bracket.igs"); }

// Ends each line with its own newline, the last included: {"a", "b"} becomes "a\nb\n" and an empty
// list becomes an empty text.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The bracket with one line's first columns changed: `at` counts from 0.
std::string bracketWith(std::size_t at, const std::string& from,
                        const std::string& to) {
  // An `at` past the end throws from lines.at() instead of touching memory outside the list.
  std::vector<std::string> lines = linesOf(bracket());
  // Guards the index: if the example file gains or loses a line, this names the line found there.
  // The check does not stop the test, so the replacement below still takes place.
  EXPECT_TRUE(lines.at(at).starts_with(from)) << lines.at(at);
  // Both callers pass a `to` as long as `from` (8 and 4 characters), which keeps the fixed columns
  // to its right in place. A longer or shorter text would shift them and damage more than the type
  // number.
  lines.at(at).replace(0, from.size(), to);
  return joined(lines);
}

// Damaged inputs, each with what surfmend says of it.
std::string typesDisagree() {  // The D lines of entry 3.
  // A directory entry takes two lines and each starts with the type number. Changing one of them
  // from 126 to 110 makes the pair disagree, which surfmend warns of while it still repairs the
  // file.
  return bracketWith(8, "     126", "     110");
}
std::string dataOfAnotherType() {  // Entry 5's data; found while writing.
  // Here the directory entry keeps 126 and the parameter data says 110, so the mismatch lies
  // between the two sections and not within one.
  return bracketWith(41, "126,", "110,");
}
std::string directoryCutShort() {
  std::vector<std::string> lines = linesOf(bracket());
  // The example has 16 entities, hence 32 directory lines, with the start and global lines before
  // them. Keeping 36 lines therefore ends the text inside the directory, which is an error and not
  // a warning.
  lines.resize(36);
  return joined(lines);
}
// A repair, then an entry whose last three parameter lines the file lost:
// more than the repaired record, which the store holds after them, fills.
// The file keeps more lines than the entry declares, which it could not
// back otherwise.
std::string parameterLinesLost() {
  // The entities get DE 1, 3 and 5. The 144 at DE 3 is the repair, with the final 1 of its data as
  // the pointer that is reported. The 110 at DE 5 declares four parameter lines, the last four of
  // the section.
  std::vector<std::string> lines = linesOf(igesText(
      {"lines lost"}, kGlobal,
      {{.type = 128, .lines = {"128,0,", "0,", "0;"}},
       {.type = 144, .parameters = "144,1,0,0,1;"},
       {.type = 110, .lines = {"110,0.,", "0.,0.,", "1.,1.,", "1.;"}}}));
  // The range runs from the fourth line from the end up to, but not including, the last. It takes
  // three of the four lines of DE 5, so its first line remains and the entry points past what the
  // file holds.
  lines.erase(lines.end() - 4, lines.end() - 1);  // The T line stays.
  return joined(lines);
}

// Parses a --json output, one report to a line, in the order printed. A line that does not parse
// is a failure and is left out, so callers also check how many reports came back.
std::vector<Json> jsonLines(const std::string& out) {
  std::vector<Json> reports;
  for (const std::string& line : linesOf(out)) {
    std::optional<Json> report = parseJson(line);
    if (!report) {
      // A fatal assertion needs a function that returns void, and this one returns a list, so the
      // failure is recorded and the loop goes on.
      ADD_FAILURE() << "not a JSON line: " << line;
      continue;
    }
    EXPECT_EQ(report->kind, Json::Kind::kObject);
    reports.push_back(std::move(*report));
  }
  return reports;
}

// Serves both "repairs" and "left_unchanged", whose items each hold a "de". The list's order is
// kept, so a comparison with the result checks the order too.
std::vector<int> desOf(const Json& list) {
  std::vector<int> des;
  for (const Json& item : list.items) {
    des.push_back(static_cast<int>(item["de"].integer()));
  }
  return des;
}

std::vector<std::string> textsOf(const Json& list) {
  std::vector<std::string> texts;
  for (const Json& item : list.items) texts.push_back(item.text);
  return texts;
}

// Every field of one report, checked.
struct Expected {
  // The path exactly as the report spells it, separators included.
  std::string file;
  std::string result;
  long entities = -1;  // -1: null.
  // Follows the same rule as entities: -1 asks for null, while 0 would ask for the number 0.
  long trimmedSurfaces = -1;
  // Pairs of "de" and "pto", in the order of the report.
  std::vector<std::pair<int, int>> repairs;
  // The DEs alone; expectReport holds their reason against one fixed text.
  std::vector<int> leftUnchanged;
  std::vector<std::string> warnings;
  std::string error;  // Empty: null.
};

// Compares one parsed report with what is expected of it. The checks are not fatal, so one wrong
// field does not hide the others, and the trace names the file they belong to.
void expectReport(const Json& report, const Expected& expected) {
  SCOPED_TRACE(expected.file);
  // The set must match exactly, so a field that does not apply has to be there as null or an empty
  // list. "written" and "stale", which --repair-into runs carry, and "damage", which a damaged
  // file's report carries, would fail here: use this for other reports.
  static const std::set<std::string> kFields = {
      "file",    "result",         "entities", "trimmed_surfaces",
      "repairs", "left_unchanged", "warnings", "warnings_omitted",
      "error"};
  std::set<std::string> fields;
  for (const auto& [name, value] : report.fields) fields.insert(name);
  EXPECT_EQ(fields, kFields);
  EXPECT_EQ(report["file"].text, expected.file);
  EXPECT_EQ(report["result"].text, expected.result);
  // Tells "not known" from "none": a negative count asks for JSON null, and anything else for a
  // number of that value.
  const auto expectCount = [&](const char* name, long count) {
    if (count < 0) {
      EXPECT_TRUE(report[name].isNull()) << name;
    } else {
      // The kind is checked as well as the value, so that a null or a string cannot pass for a
      // count.
      EXPECT_EQ(report[name].kind, Json::Kind::kNumber) << name;
      EXPECT_EQ(report[name].integer(), count) << name;
    }
  };
  expectCount("entities", expected.entities);
  expectCount("trimmed_surfaces", expected.trimmedSurfaces);
  std::vector<std::pair<int, int>> repairs;
  for (const Json& repair : report["repairs"].items) {
    // Two fields, "de" and "pto", and no more: a field added to a repair has to be added here too.
    EXPECT_EQ(repair.fields.size(), 2U);
    repairs.emplace_back(static_cast<int>(repair["de"].integer()),
                         static_cast<int>(repair["pto"].integer()));
  }
  EXPECT_EQ(repairs, expected.repairs);
  EXPECT_EQ(desOf(report["left_unchanged"]), expected.leftUnchanged);
  for (const Json& unchanged : report["left_unchanged"].items) {
    // One reason is accepted for every entry left unchanged. A second reason in the scanner would
    // need a field of its own in Expected.
    EXPECT_EQ(unchanged["reason"].text, "more pointers than its data can hold");
  }
  EXPECT_EQ(textsOf(report["warnings"]), expected.warnings);
  // No file checked here has so many warnings that the report leaves some out.
  EXPECT_EQ(report["warnings_omitted"].integer(), 0);
  // An empty expected error asks for null, so a report with an empty string in "error" fails.
  if (expected.error.empty()) {
    EXPECT_TRUE(report["error"].isNull());
  } else {
    EXPECT_EQ(report["error"].text, expected.error);
  }
}

// A folder holding one file of every kind, and what is said of each, in
// the order the scan reports them.
struct MixedFolder {
  // As given to runScan; the reports' paths start with it.
  std::string path;
  // In byte order of the paths: bracket.igs, the four below damaged, then sound.igs. A new file
  // must go in at its sorted place, since the reports are compared by index.
  std::vector<Expected> reports;
};

// Writes the folder and lists its reports side by side, so a file added here needs both. The names
// also try the extensions .igs, .ige and .IGES, while notes.txt holds a defective model that must
// go unreported because of its name.
MixedFolder mixedFolder() {
  MixedFolder folder{freshDirectory(".models"), {}};
  const std::string& in = folder.path;
  std::filesystem::create_directories(in + "/damaged");
  writeFile(in + "/bracket.igs", bracket());
  writeFile(in + "/damaged/cut.IGES", directoryCutShort());
  writeFile(in + "/damaged/lost.igs", parameterLinesLost());
  writeFile(in + "/damaged/types.ige", typesDisagree());
  writeFile(in + "/damaged/wrong-data.igs", dataOfAnotherType());
  writeFile(in + "/notes.txt", bracket());  // Not a model file's name.
  // Sound, and its last parameter line lost: writing it would warn.
  writeFile(in + "/sound.igs",
            readFile(SURFMEND_TEST_DATA "/sound_lines_lost.igs"));
  // The files above are created through "/", but the scan names them with the platform's
  // separator, so the expected paths use that.
  const std::string damaged = in + kSeparator + "damaged" + kSeparator;
  // Members that are not named keep their defaults. For cut.IGES this means -1 in both counts, so
  // its report must have null there, and for sound.igs it means no repairs and no warnings.
  folder.reports = {
      {.file = in + kSeparator + "bracket.igs",
       .result = "repair-needed",
       .entities = 16,
       .trimmedSurfaces = 2,
       .repairs = {{31, 29}}},
      {.file = damaged + "cut.IGES",
       .result = "error",
       .error = "Error, incomplete DE section"},
      {.file = damaged + "lost.igs",
       .result = "repair-needed",
       .entities = 3,
       .trimmedSurfaces = 1,
       .repairs = {{3, 1}},
       .warnings = {"Warning, DE 5 points to parameter lines that the file "
                    "does not hold; written blank."}},
      {.file = damaged + "types.ige",
       .result = "repair-needed",
       .entities = 16,
       .trimmedSurfaces = 2,
       .repairs = {{31, 29}},
       .warnings = {"Types don't match @DE = 3."}},
      {.file = damaged + "wrong-data.igs",
       .result = "repair-needed",
       .entities = 16,
       .trimmedSurfaces = 2,
       .repairs = {{31, 29}},
       .warnings = {"Type Mismatch between DE & PD @DE=5"}},
      {.file = in + kSeparator + "sound.igs",
       .result = "sound",
       .entities = 12,
       .trimmedSurfaces = 1},
  };
  return folder;
}

// Runs the same paths through both forms of the report. The folder supplies repairs, warnings and
// an error found while reading; the missing file adds one that cannot even be opened.
TEST(ScanTest, ReportsEveryKindOfFileFieldByField) {
  MixedFolder folder = mixedFolder();
  const std::string missing = folder.path + "/missing.igs";
  // The path stands in the report and in the error text just as it was given, with its "/", so
  // both are built from the one string. It comes last because it is the last argument.
  folder.reports.push_back(
      {.file = missing,
       .result = "error",
       .error = "Unable to open file " + missing + " for input."});
  const CliResult json = runScan({"--json", folder.path, missing});
  EXPECT_EQ(json.exitStatus, 2);
  EXPECT_EQ(json.err, "");
  const std::vector<Json> reports = jsonLines(json.out);
  // Fatal, because the loop below indexes both lists by the same number.
  ASSERT_EQ(reports.size(), folder.reports.size());
  for (std::size_t i = 0; i < reports.size(); ++i) {
    expectReport(reports[i], folder.reports[i]);
  }

  const CliResult text = runScan({folder.path, missing});
  EXPECT_EQ(text.exitStatus, 2);
  EXPECT_EQ(text.err, "");
  const std::string& in = folder.path;
  const std::string damaged = in + kSeparator + "damaged" + kSeparator;
  // The whole text is compared at once, so an extra line, a missing one or a change of order
  // fails. Each file has one line, and its warnings follow it indented by two spaces.
  EXPECT_EQ(
      text.out,
      in + kSeparator +
          "bracket.igs: repair needed: 1 trimmed surface (DE 31)\n" + damaged +
          "cut.IGES: error: Error, incomplete DE section\n" + damaged +
          "lost.igs: repair needed: 1 trimmed surface (DE 3)\n" +
          "  Warning, DE 5 points to parameter lines that the file does not "
          "hold; written blank.\n" +
          damaged +
          "types.ige: repair needed: 1 trimmed surface (DE 31)\n"
          "  Types don't match @DE = 3.\n" +
          damaged +
          "wrong-data.igs: repair needed: 1 trimmed surface (DE 31)\n"
          "  Type Mismatch between DE & PD @DE=5\n" +
          in + kSeparator + "sound.igs: sound: 1 trimmed surface\n" + missing +
          ": error: Unable to open file " + missing + " for input.\n");
}

// Status 0 means no repair is needed, 1 that some file needs one, and 2 an error, be it a file's
// or one in the command line. The worst result decides, wherever it stands among the arguments.
TEST(ScanTest, StatusTellsTheWorstResult) {
  const std::string sound = tempPath(".sound.igs");
  const std::string defective = tempPath(".defective.igs");
  const std::string broken = tempPath(".broken.igs");
  const std::string quiet = freshDirectory(".empty");
  writeFile(sound,
            readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.expected.igs"));
  writeFile(defective, bracket());
  writeFile(broken, directoryCutShort());
  // Usage errors print their own message first and then this line, both to standard error.
  const std::string usage =
      "Usage: surfmend-scan [--json] [--jobs N] [--repair-into DIR] PATH...\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // The first six rows are scans and the others are usage errors. "--jobs" is tried with a value
  // out of range, with one that is no number, and as the last word with no value at all.
  const Case cases[] = {
      {{sound}, 0, ""},
      {{quiet}, 0, ""},  // A folder without model files: nothing to say.
      {{sound, defective}, 1, ""},
      {{"--json", defective, sound}, 1, ""},
      {{defective, broken}, 2, ""},
      {{broken, sound}, 2, ""},
      {{}, 2, "surfmend-scan: no PATH given\n" + usage},
      {{"--json"}, 2, "surfmend-scan: no PATH given\n" + usage},
      {{"--jobs", "0", sound},
       2,
       "surfmend-scan: --jobs takes a number from 1 to 1024\n" + usage},
      {{"--jobs=x", sound},
       2,
       "surfmend-scan: --jobs takes a number from 1 to 1024\n" + usage},
      {{sound, "--jobs"},
       2,
       "surfmend-scan: --jobs takes a number from 1 to 1024\n" + usage},
      {{"-v", sound}, 2, "surfmend-scan: unknown option -v\n" + usage},
      {{sound, "--fix"}, 2, "surfmend-scan: unknown option --fix\n" + usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CliResult result = runScan(c.args);
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.err, c.err);
    // A usage error is found before anything is scanned: even where a good file is named, standard
    // output stays empty.
    if (!c.err.empty()) {
      EXPECT_EQ(result.out, "");
    }
  }
}

TEST(ScanTest, HelpAndVersionGoToStandardOutput) {
  const CliResult help = runScan({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  // Just the first line is spelled out. The other ways of asking for help are compared with this
  // whole output instead.
  EXPECT_TRUE(
      help.out.starts_with("Usage: surfmend-scan [--json] [--jobs N] "
                           "[--repair-into DIR] PATH...\n"));
  EXPECT_EQ(help.err, "");
  // --help wins over everything else on the line; -h is the same.
  EXPECT_EQ(runScan({"--bad", "--help"}).out, help.out);
  // Equal to the --help text, so the short form cannot drift from the long one.
  EXPECT_EQ(runScan({"-h"}).out, help.out);
  // After --, a file of that name.
  EXPECT_NE(runScan({"--", "-h"}).out, help.out);
  if (!onPosixSystem()) {
    // Windows' own way to ask.
    const CliResult asked = runScan({"/?"});
    EXPECT_EQ(asked.exitStatus, 0);
    EXPECT_EQ(asked.out, help.out);
  }
  const CliResult version = runScan({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  // The version comes from the build through SURFMEND_VERSION, so a new release needs no change
  // here.
  EXPECT_EQ(version.out, "surfmend-scan " SURFMEND_VERSION "\n");
  EXPECT_EQ(version.err, "");
}

TEST(ScanTest, NamesAfterADoubleDashArePaths) {
  const std::string folder = freshDirectory(".dash");
  writeFile(folder + "/-x.igs", bracket());
  // The name has to begin with the dash to be mistaken for an option, so the scan runs inside the
  // folder and gets the bare name. With the folder in front, the test would prove nothing.
  ProcessOptions inFolder;
  inFolder.workingDirectory = folder;
  const CliResult result = runScan({"--", "-x.igs"}, inFolder);
  EXPECT_EQ(result.exitStatus, 1);
  // A relative path is reported as it was given, with no folder put before it.
  EXPECT_EQ(result.out, "-x.igs: repair needed: 1 trimmed surface (DE 31)\n");
}

// A tree whose byte order of paths differs from the order of a walk that
// sorts each folder by name alone: "a/..." comes after "a-b.igs" and
// "a.igs" ('/' sorts after '-' and '.').
TEST(ScanTest, OrderIsByteOrderOfPathsWhateverTheJobs) {
  const std::string root = freshDirectory(".tree");
  // Deliberately unsorted, with mixed letter case in the extensions, names that start alike
  // ("a-b", "a.b", "a") and a "~", which sorts after the letters.
  const std::vector<std::string> files = {
      "B.IGES",   "a" + kSeparator + "x.igs",
      "a-b.igs",  "a.b" + kSeparator + "y.ige",
      "a.igs",    "a" + kSeparator + "deep" + kSeparator + "z.Igs",
      "c.iGeS",   "a" + kSeparator + "deep" + kSeparator + "z0.igs",
      "~late.igs"};
  // Copy 1 is defective and copies 0 and 2 are sound, 27 files in all. The status must therefore
  // be 1, and sound and defective reports have to keep their places among each other.
  for (int copy = 0; copy < 3; ++copy) {
    for (const std::string& file : files) {
      const std::string path =
          root + kSeparator + std::to_string(copy) + kSeparator + file;
      std::filesystem::create_directories(
          std::filesystem::path(path).parent_path());
      writeFile(path, copy == 1 ? bracket()
                                : readFile(SURFMEND_TEST_DATA
                                           "/n1_zero_pto_set.expected.igs"));
    }
  }
  // Not a model file's name; a report for it would break the comparison of the order below.
  writeFile(root + "/0/readme.txt", "");
  std::vector<std::string> expected;
  for (int copy = 0; copy < 3; ++copy) {
    for (const std::string& file : files) {
      expected.push_back(root + kSeparator + std::to_string(copy) + kSeparator +
                         file);
    }
  }
  // std::string compares bytes, which is the order asked of the scan. Within one copy it is
  // B.IGES, a-b.igs, a.b/y.ige, a.igs, a/deep/z.Igs, a/deep/z0.igs, a/x.igs, c.iGeS and ~late.igs.
  std::sort(expected.begin(), expected.end());

  // One job is the yardstick: its order is checked against the sorted list, and the runs with more
  // jobs are then checked against its output.
  const CliResult one = runScan({"--json", "--jobs", "1", root});
  EXPECT_EQ(one.exitStatus, 1);
  std::vector<std::string> order;
  for (const Json& report : jsonLines(one.out)) {
    order.push_back(report["file"].text);
  }
  EXPECT_EQ(order, expected);
  for (const char* jobs : {"8", "3"}) {
    const CliResult many = runScan({"--json", "--jobs", jobs, root});
    EXPECT_EQ(many.exitStatus, one.exitStatus);
    // Byte for byte the same, so reports of workers that end out of turn must still be printed in
    // order.
    EXPECT_EQ(many.out, one.out);
  }
  // The arguments keep their own order, a file given twice included.
  const std::string first = expected.back();
  // `first` is the last path of the whole tree, so sorting the arguments would move it behind the
  // files of folder 1. Being given twice, it must also be reported twice.
  const CliResult given = runScan({first, root + "/1", first});
  const std::vector<std::string> lines = linesOf(given.out);
  // Nine files in folder 1 and the two mentions of `first` make 11 lines. This relies on these
  // files having no warnings, which would add lines.
  ASSERT_EQ(lines.size(), files.size() + 2);
  EXPECT_TRUE(lines.front().starts_with(first + ": "));
  EXPECT_TRUE(lines.back().starts_with(first + ": "));
}

// Models sit in deep folders: a tree whose files lie past the classic path
// limit of Windows, found and scanned like any other.
TEST(ScanTest, FindsFilesDeeperThanTheClassicPathLimit) {
  const std::string top = freshDirectory(".deep");
  std::string deep = top;
  // Each level adds 33 characters with its separator, so six add 198. The file name and its
  // separator add 12, and the path passes 260 once `top` has at least 51.
  for (int level = 1; level <= 6; ++level) {
    deep +=
        kSeparator + "folder-with-a-fairly-long-name-" + std::to_string(level);
  }
  ASSERT_TRUE(testing_support::makeDirectories(deep));
  const std::string file = deep + kSeparator + "bracket.igs";
  // Makes sure that the path is really past the limit; with a short temporary folder the test
  // would otherwise pass without trying anything.
  ASSERT_GT(file.size(), 260U);
  std::error_code error;
  // u8path takes the name as UTF-8, where a path made from a plain string on Windows would read it
  // in the system's code page.
  std::filesystem::copy_file(SURFMEND_EXAMPLES "/bracket.igs",
                             std::filesystem::u8path(file), error);
  ASSERT_FALSE(error) << error.message();
  const CliResult scan = runScan({top});
  EXPECT_EQ(scan.exitStatus, 1) << scan.err;
  EXPECT_EQ(scan.out, file + ": repair needed: 1 trimmed surface (DE 31)\n");
  EXPECT_EQ(scan.err, "");
}

TEST(ScanTest, FollowsLinksToFilesButNotToFolders) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links and FIFOs: POSIX";
#else
  const std::string root = freshDirectory(".links");
  const std::string outside = freshDirectory(".outside");
  writeFile(outside + "/real.igs", bracket());
  std::filesystem::create_directories(root + "/in");
  // The one link that must be followed: it leads to a stored file outside the tree, and its report
  // carries the link's path, not the target's.
  std::filesystem::create_symlink(outside + "/real.igs", root + "/in/link.igs");
  // Ends in .igs so that its name alone would pass for a model. Following it would report real.igs
  // a second time.
  std::filesystem::create_directory_symlink(outside, root + "/in/folder.igs");
  // Leads back to the top of the tree; a walk that went through it would find the same folders
  // again and again.
  std::filesystem::create_directory_symlink(root, root + "/in/loop");
  std::filesystem::create_symlink(root + "/gone", root + "/in/dangling.igs");
  std::filesystem::create_symlink(root + "/in/self.igs", root + "/in/self.igs");
  ASSERT_EQ(::mkfifo((root + "/in/pipe.igs").c_str(), 0600), 0);
  // A FIFO named on the command line, or one put where a listed file was,
  // is its file's error, not a scan that waits for ever.
  const CliResult fifo = runScan({root + "/in/pipe.igs"});
  EXPECT_EQ(fifo.exitStatus, 2);
  EXPECT_EQ(fifo.out, root + "/in/pipe.igs: error: " + root +
                          "/in/pipe.igs is not a stored file; surfmend-scan "
                          "reads stored files only (surfmend itself reads "
                          "streams).\n");
  // A link that leads nowhere, or into a loop, is its file's error: an
  // archive of broken links is never called sound.
  const CliResult result = runScan({root});
  EXPECT_EQ(result.exitStatus, 2);
  const std::string in = root + "/in/";
  // Exact text, so it also shows what is absent: folder.igs, loop and pipe.igs. A FIFO met while
  // walking a folder is passed over, while the same FIFO named as a PATH is an error.
  EXPECT_EQ(result.out,
            in + "dangling.igs: error: Unable to open file " + in +
                "dangling.igs for input.\n" + in +
                "link.igs: repair needed: 1 trimmed surface (DE 31)\n" + in +
                "self.igs: error: Unable to open file " + in +
                "self.igs for input.\n");
#endif
}

// What surfmend does with `path`: its printed repairs, warnings and error.
struct SurfmendAnswer {
  // True when the output file exists and is not empty.
  bool wroteOutput = false;
  // The DEs of the printed repairs, in the order printed.
  std::vector<int> repaired;
  // The lines of standard error after the banner, without the error line if there is one.
  std::vector<std::string> warnings;
  std::string error;  // Empty unless the status was 1.
};

// Turns a run of surfmend into the terms of a scan report, so that expectAgreement can compare the
// two field by field.
SurfmendAnswer askSurfmend(const std::string& path) {
  const std::string output = tempPath(".answer.igs");
  const CliResult run = runSurfmend({path, output});
  SurfmendAnswer answer;
  answer.wroteOutput =
      testing_support::fileExists(output) && !readOutput(output).empty();
  // Removed so that a later call, which may get the same name, does not take this output for its
  // own.
  std::remove(output.c_str());
  for (const std::string& line : linesOf(run.out)) {
    int sequence = 0;
    // sscanf returns 1 when the whole text before the number matched and a number followed. Other
    // lines return something else and are skipped.
    if (std::sscanf(line.c_str(), " *** Fixed 144 at DE %d", &sequence) == 1) {
      answer.repaired.push_back(sequence);
    }
  }
  EXPECT_TRUE(run.err.starts_with(banner()));
  // The banner comes first on standard error, and what follows it is one message to a line.
  answer.warnings = linesOf(run.err.substr(banner().size()));
  if (run.exitStatus == 1) {
    // With status 1 the last line is the error and those before it are warnings, so it is moved
    // out of the list. This needs at least one line after the banner.
    answer.error = answer.warnings.back();
    answer.warnings.pop_back();
  } else {
    // Statuses other than 0 and 1 are failures of the test, not answers.
    EXPECT_EQ(run.exitStatus, 0);
  }
  return answer;
}

// For every file: "repair needed" exactly when surfmend writes an output,
// with the DEs it prints, and the same warnings and error.
void expectAgreement(const std::string& folder, std::size_t count) {
  const CliResult scan = runScan({"--json", folder});
  const std::vector<Json> reports = jsonLines(scan.out);
  EXPECT_EQ(reports.size(), count);
  bool anyRepair = false;
  bool anyError = false;
  for (const Json& report : reports) {
    const std::string& file = report["file"].text;
    SCOPED_TRACE(file);
    const SurfmendAnswer answer = askSurfmend(file);
    const std::string& result = report["result"].text;
    EXPECT_EQ(result == "repair-needed", answer.wroteOutput);
    EXPECT_EQ(result == "error", !answer.error.empty());
    anyRepair = anyRepair || result == "repair-needed";
    anyError = anyError || result == "error";
    // The DEs are compared in order, so the scan must list its repairs as surfmend prints them.
    if (result == "repair-needed") {
      EXPECT_EQ(desOf(report["repairs"]), answer.repaired);
    }
    EXPECT_EQ(textsOf(report["warnings"]), answer.warnings);
    if (answer.error.empty()) {
      EXPECT_TRUE(report["error"].isNull());
    } else {
      EXPECT_EQ(report["error"].text, answer.error);
    }
  }
  // The status is worked out from the reports themselves: one error outweighs any number of
  // repairs.
  EXPECT_EQ(scan.exitStatus, anyError ? 2 : anyRepair ? 1 : 0);
}

// A file with thousands of repairs and entities left unchanged: its lists
// pass through the scanner's spool and come out whole, in both forms.
TEST(ScanTest, ThousandsOfRepairsComeOutWhole) {
  std::vector<TestEntity> entities;
  std::string repaired;
  std::string unchanged;
  // DE numbers are odd because each entity takes two directory lines, so the sequence goes up by 2
  // for every entity added.
  int sequence = 1;
  for (int i = 0; i < 3000; ++i, sequence += 2) {
    entities.push_back({.type = 144, .parameters = "144,1,0,0,3;"});
    repaired += (i > 0 ? ", " : "") + std::to_string(sequence);
    // Every third round adds an entity that cannot be repaired, as it claims 2000000000 inner
    // boundaries. The DEs begin 1 (repaired), 3 (unchanged), 5, 7, 9 (repaired), 11 (unchanged),
    // with 3000 and 1000 of each in the end.
    if (i % 3 == 0) {
      sequence += 2;
      entities.push_back({.type = 144, .parameters = "144,1,0,2000000000,7;"});
      // Testing `i` is enough for the comma here as well, because the first unchanged entity comes
      // with i = 0.
      unchanged += (i > 0 ? ", " : "") + std::to_string(sequence);
    }
  }
  const std::string folder = freshDirectory(".many");
  const std::string file = folder + kSeparator + "many.igs";
  writeFile(file, igesText({"many"}, kGlobal, entities));
  expectAgreement(folder, 1);
  const std::vector<Json> reports = jsonLines(runScan({"--json", folder}).out);
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0]["repairs"].items.size(), 3000U);
  EXPECT_EQ(reports[0]["left_unchanged"].items.size(), 1000U);
  const CliResult text = runScan({folder});
  // Its line; the warnings for the entries left unchanged follow.
  const std::string line = text.out.substr(0, text.out.find('\n') + 1);
  // Compared inside EXPECT_TRUE, so a failure prints the end of the line and not thousands of
  // numbers twice.
  EXPECT_TRUE(line == file + ": repair needed: 3000 trimmed surfaces (DE " +
                          repaired + "); 1000 left unchanged (DE " + unchanged +
                          ")\n")
      << line.substr(line.size() - 200);
}

// Hundreds of small files, whose workers end moments apart: every one is
// reported, whatever the jobs, and the scan ends.
TEST(ScanTest, ManySmallFilesWithAnyJobs) {
  const std::string folder = freshDirectory(".small");
  std::string expected;
  // The 150 numbers from 100 to 249 have three digits each, so the order of creation is also the
  // byte order of the names, and the expected text can be built in the same loop.
  for (int i = 100; i < 250; ++i) {
    const std::string name =
        folder + kSeparator + "m" + std::to_string(i) + ".igs";
    writeFile(name, bracket());
    expected += name + ": repair needed: 1 trimmed surface (DE 31)\n";
  }
  for (const char* jobs : {"1", "6"}) {
    const CliResult scan = runScan({"--jobs", jobs, folder});
    EXPECT_EQ(scan.exitStatus, 1) << jobs;
    EXPECT_TRUE(scan.out == expected) << jobs << " jobs";
    EXPECT_EQ(scan.err, "");
  }
}

TEST(ScanTest, AgreesWithSurfmendOnEveryFixture) {
  const std::string folder = freshDirectory(".fixtures");
  std::size_t count = 0;
  // Gathers fixtures from several places in one folder and counts them. The prefixes used below
  // keep equal names apart; a name written twice would leave one file for two counts and fail the
  // comparison.
  const auto add = [&](const std::string& name, const std::string& text) {
    writeFile(folder + "/" + name + ".igs", text);
    ++count;
  };
  // The iterator's order is unspecified and it does not enter subfolders. Neither matters here:
  // each report is compared through its own path, and the fuzz folder has a loop of its own.
  for (const auto& entry :
       std::filesystem::directory_iterator(SURFMEND_TEST_DATA)) {
    if (entry.is_regular_file() && entry.path().extension() == ".igs") {
      add("data-" + entry.path().stem().string(),
          readFile(entry.path().string()));
    }
  }
  for (const auto& entry :
       std::filesystem::directory_iterator(SURFMEND_TEST_DATA "/fuzz")) {
    // The whole file name is kept and .igs is added to it, so that the scan takes the input up
    // whatever its extension was.
    add("fuzz-" + entry.path().filename().string(),
        readFile(entry.path().string()));
  }
  add("bracket", bracket());
  add("types", typesDisagree());
  add("wrong-data", dataOfAnotherType());
  add("cut", directoryCutShort());
  add("lost", parameterLinesLost());
  add("empty", "");
  expectAgreement(folder, count);
}

TEST(ScanTest, AgreesWithSurfmendOnTheCorpusAndItsDefectiveCopies) {
  const std::vector<std::string> files = corpusFiles();
  // The corpus is optional, so its absence skips the test and does not fail it.
  if (files.empty()) GTEST_SKIP() << "../shared/corpus is absent: skipped";
  const std::string folder = freshDirectory(".corpus");
  for (const std::string& path : files) {
    // The folders of the corpus are dropped, so its file names have to differ from one another for
    // the count to come out right.
    const std::string name = std::filesystem::path(path).filename().string();
    const std::string text = readFile(path);
    writeFile(folder + "/" + name, text);
    writeFile(folder + "/defective-" + name, makeDefective(text).text);
  }
  // Each file is there twice, as it is and with defects put in.
  expectAgreement(folder, 2 * files.size());
}

// The scanner starts its workers by the name it was called by: a name that
// leads nowhere makes every start fail, and each file says so.
TEST(ScanTest, AWorkerThatCannotStartIsThatFilesError) {
#ifdef SURFMEND_TESTS_EMULATED
  GTEST_SKIP() << "the emulator's script names the program itself";
#endif
  // The system test comes first, so the shell command runs on POSIX alone. A status other than 0
  // means that bash was not found.
  if (!onPosixSystem() || std::system("command -v bash >/dev/null") != 0) {
    GTEST_SKIP() << "needs bash's exec -a";
  }
  const std::string defective = tempPath(".defective.igs");
  writeFile(defective, bracket());
  // The word after the command string becomes $0, here the real binary, and the rest become "$@".
  // exec -a then runs that binary under the false name, so the scanner itself starts but its
  // workers cannot.
  const CliResult result = testing_support::runProgram(
      {"bash", "-c", "exec -a /nonexistent/surfmend-scan \"$0\" \"$@\"",
       SURFMEND_SCAN_BINARY, "--json", defective, defective});
  EXPECT_EQ(result.exitStatus, 2);
  const std::vector<Json> reports = jsonLines(result.out);
  // The same file is given twice and each mention gets its own report: the first failure does not
  // end the scan.
  ASSERT_EQ(reports.size(), 2U);
  for (const Json& report : reports) {
    expectReport(report, {.file = defective,
                          .result = "error",
                          .error = "Unable to start a scan."});
  }
}

TEST(ScanTest, HostileInputsEndInAReport) {
  const std::string fuzz = SURFMEND_TEST_DATA "/fuzz";
  std::vector<std::string> args = {"--json"};
  // The inputs are given as paths and not as a folder, so each must be reported whatever its
  // extension is.
  for (const auto& entry : std::filesystem::directory_iterator(fuzz)) {
    args.push_back(entry.path().string());
  }
  // Counts the files without "--json", before the device is added.
  const std::size_t count = args.size() - 1;
  // Endless NULs from a device: no stored file, refused at once.
  if (onPosixSystem()) args.push_back("/dev/zero");
  const CliResult result = runScan(args);
  const std::vector<Json> reports = jsonLines(result.out);
  EXPECT_EQ(reports.size(), args.size() - 1);
  for (const Json& report : reports) {
    SCOPED_TRACE(report["file"].text);
    // An error is a fine answer to such input, but a worker that ended abnormally is not.
    EXPECT_FALSE(report["error"].text.starts_with("Scan ended abnormally"));
  }
  EXPECT_GE(reports.size(), count);
  if (onPosixSystem() && !reports.empty()) {
    // /dev/zero was the last argument and reports follow the arguments, so the last report is its
    // own.
    EXPECT_EQ(reports.back()["error"].text,
              "/dev/zero is not a stored file; surfmend-scan reads stored "
              "files only (surfmend itself reads streams).");
  }
}

TEST(ScanTest, FilesThatVanishMidScanGetTheirOwnAnswer) {
  const std::string folder = freshDirectory(".vanishing");
  constexpr int kFiles = 200;
  const std::string text = bracket();
  for (int i = 0; i < kFiles; ++i) {
    writeFile(folder + "/" + std::to_string(1000 + i) + ".igs", text);
  }
  const std::string out = tempPath(".stdout");
  // The scan runs beside this test, and files are removed while it is at work. Two jobs over 200
  // files give the removals time to overlap with the reading.
  HeldRun run({SURFMEND_SCAN_BINARY, "--json", "--jobs", "2", folder}, out);
  // Removes the 100 files with odd `i`, from the last name backwards, towards a scan that reports
  // in order of the names. Some go before they are listed, some before they are opened and some
  // perhaps while they are read.
  for (int i = kFiles - 1; i >= 0; i -= 2) {
    std::filesystem::remove(folder + "/" + std::to_string(1000 + i) + ".igs");
  }
  const int status = run.finish();
  const std::vector<Json> reports = jsonLines(readOutput(out));
  // A file gone before the folder was listed has no report, so the number lies between the 100
  // files that stay and all 200.
  EXPECT_LE(reports.size(), static_cast<std::size_t>(kFiles));
  EXPECT_GE(reports.size(), static_cast<std::size_t>(kFiles / 2));
  bool anyError = false;
  for (const Json& report : reports) {
    const std::string& file = report["file"].text;
    if (report["result"].text == "error") {
      anyError = true;
      // Gone before it was opened, or while it was read (removing a file
      // changes its change time, which the run sees).
      const std::string& error = report["error"].text;
      EXPECT_TRUE(error == "Unable to open file " + file + " for input." ||
                  error == "Error, the input changed while it was read.")
          << error;
    } else {
      // A file read before it went away is reported like one that stayed, and they all hold the
      // defective example.
      EXPECT_EQ(report["result"].text, "repair-needed") << file;
    }
  }
  // The files that stay are defective, so the status is at least 1; whether it is 2 depends on how
  // the removals fell, which the reports tell.
  EXPECT_EQ(status, anyError ? 2 : 1);
}

// A folder named with its separator gives its files' paths with one.
// A file that does not read as a whole exchange file is damaged, never
// sound: the scan says why, and ends with status 2. A whole file without a
// single entity is sound. (An image whose header holds line ends breaks at
// its first line with more after it: an error, as for surfmend.)
TEST(ScanTest, DamagedFilesAreNeverSound) {
  const std::string folder = freshDirectory(".damaged");
  const std::string whole = bracket();
  const std::string cutShort =
      "Warning, the file ends without a Terminate line; it may have been cut "
      "short.";
  const std::string noDelimiters =
      "Error -- problem with global parameters -- assuming default "
      "delimiters.";
  // The message names the last line by its number, taken from the example itself so that a change
  // of its length does not matter.
  const std::string lastLine = "Warning, line " +
                               std::to_string(linesOf(whole).size()) +
                               " does not continue the file's sections; it "
                               "and the lines after it are not read.";
  // "cut.igs" loses its whole Terminate line. "last-line.igs" loses 20 characters, which cuts that
  // line before column 73, where its section letter stands: the line is still there but belongs to
  // no section.
  const struct {
    const char* name;
    // A std::string, since two of the texts hold NUL bytes. They are built with their lengths, 15
    // and 10, as a plain literal would end at its first NUL.
    std::string text;
    std::string damage;  // Empty: sound.
  } cases[] = {
      {"cut.igs", whole.substr(0, whole.rfind("S      2G")), cutShort},
      {"last-line.igs", whole.substr(0, whole.size() - 20), lastLine},
      {"empty.igs", "", noDelimiters},
      {"notes.igs", "Meeting notes\n", noDelimiters},
      {"image.igs", std::string("\x89PNG\x1a\0\0\0IHDR\0\0\x01", 15),
       noDelimiters},
      {"archive.igs", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10),
       noDelimiters},
      {"no-entity.igs", igesText({"nothing in it"}, kGlobal, {}), ""},
  };
  for (const auto& c : cases) writeFile(folder + kSeparator + c.name, c.text);
  const CliResult json = runScan({"--json", folder});
  // No file here has the result "error"; damage alone is enough for status 2.
  EXPECT_EQ(json.exitStatus, 2);
  const std::vector<Json> reports = jsonLines(json.out);
  ASSERT_EQ(reports.size(), std::size(cases));
  for (const Json& report : reports) {
    const std::string name =
        report["file"].text.substr(folder.size() + kSeparator.size());
    SCOPED_TRACE(name);
    // The reports come in order of the names and the table does not, so each is looked up by its
    // name.
    const auto c =
        std::find_if(std::begin(cases), std::end(cases),
                     [&](const auto& one) { return one.name == name; });
    // Fatal, because `c` is dereferenced right after it.
    ASSERT_NE(c, std::end(cases));
    if (c->damage.empty()) {
      EXPECT_EQ(report["result"].text, "sound");
      continue;
    }
    EXPECT_EQ(report["result"].text, "damaged");
    EXPECT_EQ(report["damage"].text, c->damage);
    // Scanned alone, so that the status belongs to this one file and not to the worst of the
    // folder.
    const CliResult text = runScan({folder + kSeparator + c->name});
    EXPECT_EQ(text.exitStatus, 2);
    // The damage must come first, on the file's own line; what may follow it is not checked.
    EXPECT_TRUE(text.out.starts_with(folder + kSeparator + c->name +
                                     ": damaged: " + c->damage + "\n"))
        << text.out;
  }
}

#if !defined(_WIN32)
// A stream given as a PATH is said to be one; surfmend itself reads it.
TEST(ScanTest, AStreamIsNoStoredFile) {
  const std::string fifo = tempPath(".fifo");
  // mkfifo fails where the name already exists, as it would after an earlier run.
  std::filesystem::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Nobody writes to the FIFO, so a scan that opened it in the usual way to read would hang here.
  // /dev/null would not hang but read as an empty file, and must be refused all the same.
  for (const std::string& path : {fifo, std::string("/dev/null")}) {
    const CliResult scan = runScan({path});
    EXPECT_EQ(scan.exitStatus, 2);
    EXPECT_EQ(scan.out, path + ": error: " + path +
                            " is not a stored file; surfmend-scan reads "
                            "stored files only (surfmend itself reads "
                            "streams).\n");
  }
}
#endif

TEST(ScanTest, FolderNamedWithItsSeparatorGivesPlainPaths) {
  const std::string folder = freshDirectory(".trailing");
  writeFile(folder + "/part.igs", bracket());
  // The folder already ends in a separator; adding another would give a path with two in a row.
  const CliResult scan = runScan({folder + kSeparator});
  EXPECT_EQ(scan.out,
            folder + kSeparator +
                "part.igs: repair needed: 1 trimmed surface (DE 31)\n");
}

// A report that cannot be written is no report: a standard output that is
// closed, full or has lost its reader ends the scan with status 2 and says
// so.
TEST(ScanTest, AReportThatCannotBeWrittenIsAnError) {
  if (!onPosixSystem()) GTEST_SKIP() << "closed streams and /dev/full: POSIX";
  const std::string folder = freshDirectory(".unwritten");
  // Many files, so that there is still something to write after the reader in the last case has
  // gone.
  for (int i = 0; i < 40; ++i) {
    writeFile(folder + "/part" + std::to_string(i) + ".igs", bracket());
  }
  const std::string message = "surfmend-scan: unable to write the report\n";
  const std::string scan = testing_support::shellQuoted(SURFMEND_SCAN_BINARY);
  const std::string quoted = testing_support::shellQuoted(folder);
  // ">&-" starts the scan with its standard output closed.
  const CliResult closed =
      testing_support::runCommand(scan + " " + quoted + " >&-");
  EXPECT_EQ(closed.exitStatus, 2);
  EXPECT_EQ(closed.err, message);
  const std::string err = tempPath(".full.err");
  // On /dev/full every write fails as on a disk without space. Standard error goes to a file of
  // its own, where the message is read back.
  EXPECT_EQ(testing_support::runProcess({SURFMEND_SCAN_BINARY, folder},
                                        "/dev/full", err),
            2);
  EXPECT_EQ(readFile(err), message);
  // The first line, and then the reader goes.
  const CliResult first =
      testing_support::runCommand("{ " + scan + " --jobs 1 " + quoted +
                                  "; echo \"status $?\" >&2; } | head -n 1");
  EXPECT_EQ(first.out,
            folder + "/part0.igs: repair needed: 1 trimmed surface (DE 31)\n");
  // The message and the status line show that the scan outlived the lost reader and ended by
  // itself, not by a signal from the broken pipe.
  EXPECT_EQ(first.err, message + "status 2\n");
}

TEST(ScanTest, ChangesNothingAndLeavesNothingBehind) {
  const MixedFolder folder = mixedFolder();
  const std::string scratch = freshDirectory(".scratch");
  // Maps each path to its bytes, so comparing the two maps finds files that were added, removed or
  // changed.
  std::map<std::string, std::string> before;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(folder.path)) {
    if (entry.is_regular_file()) {
      before[entry.path().string()] = readFile(entry.path().string());
    }
  }
  // The temporary folder is moved to an empty one of the test's own, through the names that POSIX
  // (TMPDIR) and Windows (TMP, TEMP) use, so anything left there comes from this scan.
  ProcessOptions options;
  options.environment = {
      {"TMPDIR", scratch}, {"TMP", scratch}, {"TEMP", scratch}};
  // Status 2 comes from the cut file: the scratch folder must be empty again after a run with
  // errors, too.
  EXPECT_EQ(runScan({"--jobs", "4", folder.path}, options).exitStatus, 2);
  std::map<std::string, std::string> after;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(folder.path)) {
    if (entry.is_regular_file()) {
      after[entry.path().string()] = readFile(entry.path().string());
    }
  }
  EXPECT_EQ(after, before);
  EXPECT_EQ(namesIn(scratch), std::set<std::string>{});
}

TEST(ScanTest, AnyFileNameGivesValidJson) {
  if (!onPosixSystem()) GTEST_SKIP() << "names that are not UTF-8: POSIX";
  const std::string folder = freshDirectory(".names");
  // Each pair is the name on disk and the name as read back from the JSON. They differ in the last
  // one, where the lone byte E9 is not UTF-8 and becomes U+FFFD, the bytes EF BF BD.
  const std::pair<std::string, std::string> names[] = {
      {"quote\"back\\slash.igs", "quote\"back\\slash.igs"},
      {"new\nline\ttab.igs", "new\nline\ttab.igs"},
      {"caf\xc3\xa9.igs", "caf\xc3\xa9.igs"},
      {"latin1-caf\xe9.igs", "latin1-caf\xef\xbf\xbd.igs"},
  };
  std::set<std::string> expected;
  for (const auto& [name, decoded] : names) {
    writeFile(folder + "/" + name, bracket());
    expected.insert(folder + "/" + decoded);
  }
  const CliResult result = runScan({"--json", folder});
  EXPECT_EQ(result.exitStatus, 1);
  std::set<std::string> files;
  // A newline in a name must be escaped in the JSON: printed raw, it would split the report into
  // two lines, and jsonLines would fail on both.
  for (const Json& report : jsonLines(result.out)) {
    files.insert(report["file"].text);
  }
  EXPECT_EQ(files, expected);
}

}  // namespace
}  // namespace surfmend
