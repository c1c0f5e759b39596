// surfmend-scan --repair-into DIR: a whole tree repaired in one command.
// Every file written is what surfmend writes (a repair) or its source (a
// sound file), every error is reported and nothing else appears in DIR.

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/folder_listing.h"
#include "support/json.h"
#include "support/model_tree.h"
#include "support/process.h"
#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::CliResult;
using testing_support::filesBelow;
using testing_support::freshDirectory;
using testing_support::Json;
using testing_support::linesOf;
using testing_support::makeModelTree;
using testing_support::ModelTree;
using testing_support::readFile;
using testing_support::runScan;
using testing_support::runSurfmend;
using testing_support::tempPath;
using testing_support::writeFile;

const std::string kSep(1, pathSeparator());

std::string bracket() { return readFile(SURFMEND_EXAMPLES "/bracket.igs"); }
std::string sound() {
  return readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.expected.igs");
}

TEST(RepairIntoTest, WritesTheRepairedTreeAndNothingElse) {
  const ModelTree tree = makeModelTree(freshDirectory(".tree"));
  // The damaged file, and the link that leads nowhere where links exist.
  ASSERT_GE(tree.errors, 1U);
  const std::string errors =
      std::to_string(tree.errors) + (tree.errors == 1 ? " error" : " errors");
  const std::string into =
      freshDirectory(".into") + kSep + "new" + kSep + "out";
  for (const char* jobs : {"1", "4"}) {
    const CliResult run =
        runScan({"--jobs", jobs, "--repair-into", into, tree.top});
    EXPECT_EQ(run.exitStatus, 2) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(filesBelow(into), tree.expected);
    // Each file's line, then the sum.
    EXPECT_TRUE(
        run.out.ends_with(std::to_string(tree.repaired) + " repaired, " +
                          std::to_string(tree.expected.size() - tree.repaired) +
                          " copied, " + errors + "\n"))
        << run.out;
    EXPECT_NE(run.out.find(tree.top + kSep + "a" + kSep +
                           "cut.igs: error: Error, incomplete DE section, "
                           "not written\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(tree.top + kSep +
                           "100% part.igs: repaired: 1 "
                           "trimmed surface (DE 31) -> " +
                           into + kSep + "100% part.igs\n"),
              std::string::npos)
        << run.out;
  }
  // In JSON, "written" names each file written, in the form of "file".
  const CliResult json = runScan({"--json", "--repair-into", into, tree.top});
  std::size_t written = 0;
  for (const std::string& line : linesOf(json.out)) {
    const std::optional<Json> record = testing_support::parseJson(line);
    ASSERT_TRUE(record.has_value()) << line;
    const Json& file = (*record)["file"];
    const Json& target = (*record)["written"];
    if ((*record)["result"].text == "error") {
      EXPECT_TRUE(target.isNull());
      continue;
    }
    ++written;
    EXPECT_EQ(target.text, into + file.text.substr(tree.top.size()));
  }
  EXPECT_EQ(written, tree.expected.size());
}

TEST(RepairIntoTest, StatusFollowsWhatWasDone) {
  const std::string top = freshDirectory(".status");
  writeFile(top + kSep + "sound.igs", sound());
  const std::string into = freshDirectory(".status-into");
  EXPECT_EQ(runScan({"--repair-into", into, top}).exitStatus, 0);
  writeFile(top + kSep + "defective.igs", bracket());
  EXPECT_EQ(runScan({"--repair-into", into, top}).exitStatus, 1);
  // A file given as a PATH goes to DIR under its own name; an older file
  // there is replaced.
  writeFile(into + kSep + "bracket.igs", "an older file\n");
  const std::string single = tempPath(".single");
  testing_support::makeDirectories(single);
  writeFile(single + kSep + "bracket.igs", bracket());
  const CliResult run =
      runScan({"--repair-into", into, single + kSep + "bracket.igs"});
  EXPECT_EQ(run.exitStatus, 1);
  const std::string expected = tempPath(".expected.igs");
  EXPECT_EQ(runSurfmend({single + kSep + "bracket.igs", expected}).exitStatus,
            0);
  EXPECT_EQ(readFile(into + kSep + "bracket.igs"), readFile(expected));
}

// What stays in DIR is said: a file that now fails, where an earlier run
// wrote its copy, reports that copy; a hidden name that a stopped run left
// beside a file it writes goes with the next whole run, and nothing else.
TEST(RepairIntoTest, EarlierCopiesAreSaidAndLeftoversGo) {
  const std::string top = freshDirectory(".earlier");
  const std::string into = freshDirectory(".earlier-into");
  writeFile(top + kSep + "part.igs", bracket());
  writeFile(top + kSep + "other.igs", bracket());
  ASSERT_EQ(runScan({"--repair-into", into, top}).exitStatus, 1);
  std::string broken = bracket();
  broken.resize(broken.find("D      2\n"));  // A D line without its partner.
  writeFile(top + kSep + "part.igs", broken);
  const std::string leftover = into + kSep + ".other.igs.ab12cd34";
  const std::string notOurs = into + kSep + ".gone.igs.ab12cd34";
  writeFile(leftover, "half a file");
  writeFile(notOurs, "someone else's");
  const CliResult text = runScan({"--repair-into", into, top});
  EXPECT_EQ(text.exitStatus, 2);
  EXPECT_NE(text.out.find(top + kSep +
                          "part.igs: error: Error, incomplete DE "
                          "section, not written; an earlier copy "
                          "remains at " +
                          into + kSep + "part.igs\n"),
            std::string::npos)
      << text.out;
  EXPECT_FALSE(testing_support::fileExists(leftover));
  EXPECT_TRUE(testing_support::fileExists(notOurs));
  const CliResult json = runScan({"--json", "--repair-into", into, top});
  for (const std::string& line : linesOf(json.out)) {
    const std::optional<Json> parsed = testing_support::parseJson(line);
    ASSERT_TRUE(parsed.has_value()) << line;
    const Json& report = *parsed;
    const bool failed = report["file"].text == top + kSep + "part.igs";
    EXPECT_EQ(report["stale"].kind, Json::Kind::kBool);
    EXPECT_EQ(report["stale"].boolean, failed) << report["file"].text;
  }
}

// DIR is a mirror on every platform: a file there with a second hard link
// (a snapshot) is replaced by a new file, and a link in DIR is not gone
// through. Where the system lets this user make no link, that half is
// left out.
TEST(RepairIntoTest, AMirrorKeepsSnapshotsAndGoesThroughNoLink) {
  const std::string top = freshDirectory(".linked");
  const std::string into = freshDirectory(".linked-into");
  const std::string snapshot = freshDirectory(".linked-snapshot");
  testing_support::makeDirectories(top + kSep + "sub");
  writeFile(top + kSep + "part.igs", bracket());
  ASSERT_EQ(runScan({"--repair-into", into, top}).exitStatus, 1);
  std::filesystem::create_hard_link(into + kSep + "part.igs",
                                    snapshot + kSep + "part.igs");
  const std::string kept = readFile(snapshot + kSep + "part.igs");
  writeFile(top + kSep + "part.igs", sound());
  EXPECT_EQ(runScan({"--repair-into", into, top}).exitStatus, 0);
  EXPECT_EQ(readFile(into + kSep + "part.igs"), sound());
  EXPECT_TRUE(readFile(snapshot + kSep + "part.igs") == kept);

  const std::string outside = freshDirectory(".linked-outside");
  std::error_code error;
  std::filesystem::create_directory_symlink(outside, into + kSep + "sub",
                                            error);
  if (error) {
    std::fprintf(stderr, "no symbolic link here (%s): that half skipped\n",
                 error.message().c_str());
    return;
  }
  writeFile(top + kSep + "sub" + kSep + "inner.igs", bracket());
  const CliResult run = runScan({"--repair-into", into, top});
  EXPECT_EQ(run.exitStatus, 2);
  const std::string inner = kSep + "sub" + kSep + "inner.igs";
  EXPECT_NE(run.out.find(top + inner + ": error: Unable to open file " + into +
                         inner + " for output., not written"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(filesBelow(outside).empty());
}

TEST(RepairIntoTest, PlacesThatClashAndFoldersThatOverlapAreRefused) {
  const std::string top = freshDirectory(".clash");
  for (const char* folder : {"one", "two"}) {
    testing_support::makeDirectories(top + kSep + folder);
    writeFile(top + kSep + folder + kSep + "part.igs", bracket());
  }
  const std::string into = top + kSep + "out";
  const std::string usage =
      "Usage: surfmend-scan [--json] [--jobs N] [--repair-into DIR] PATH...\n";
  const CliResult clash =
      runScan({"--repair-into", into, top + kSep + "one", top + kSep + "two"});
  EXPECT_EQ(clash.exitStatus, 2);
  EXPECT_EQ(clash.err, "surfmend-scan: " + top + kSep + "one" + kSep +
                           "part.igs and " + top + kSep + "two" + kSep +
                           "part.igs would both be written to " + into + kSep +
                           "part.igs\n" + usage);
  EXPECT_EQ(clash.out, "");
  EXPECT_FALSE(testing_support::fileExists(into)) << "written before the check";
  EXPECT_EQ(runScan({"--repair-into"}).err,
            "surfmend-scan: --repair-into takes a folder\n" + usage);
}

// DIR and the PATHs never overlap, however they are named: DIR that is a
// PATH, holds one or lies inside one (made or still to be made) is a usage
// error that suggests a folder beside them, and nothing is read or written.
TEST(RepairIntoTest, ADirThatOverlapsAPathIsRefused) {
  const std::string top = freshDirectory(".overlap");
  const std::string one = top + kSep + "one";
  testing_support::makeDirectories(one + kSep + "parts");
  writeFile(one + kSep + "part.igs", bracket());
  writeFile(one + kSep + "parts" + kSep + "bracket.igs", "the only copy\n");
  const std::string link = top + kSep + "link";
  std::error_code linkError;
  std::filesystem::create_directory_symlink(
      std::filesystem::u8path(one), std::filesystem::u8path(link), linkError);
  const bool linked = !linkError;
  const std::string usage =
      "Usage: surfmend-scan [--json] [--jobs N] [--repair-into DIR] PATH...\n";
  const auto holds = [&](const std::string& dir, const std::string& path) {
    return "surfmend-scan: --repair-into " + dir + " is or holds the PATH " +
           path + "\n";
  };
  const auto inside = [&](const std::string& dir, const std::string& path) {
    return "surfmend-scan: --repair-into " + dir + " lies inside the PATH " +
           path + "\n";
  };
  const std::string beside =
      "surfmend-scan: give a folder beside them "
      "instead, such as " +
      one + "-fixed\n";
  struct Case {
    const char* what;
    std::string dir;
    std::string message;
  };
  std::vector<Case> cases = {
      {"equal", one, holds(one, one)},
      {"holding", top, holds(top, one)},
      {"inside, made", one + kSep + "parts", inside(one + kSep + "parts", one)},
      {"inside, to be made", one + kSep + "new" + kSep + "out",
       inside(one + kSep + "new" + kSep + "out", one)},
      {"equal through ..", one + kSep + "parts" + kSep + "..",
       holds(one + kSep + "parts" + kSep + "..", one)},
      {"inside through ..",
       top + kSep + "x" + kSep + ".." + kSep + "one" + kSep + "fixed",
       inside(top + kSep + "x" + kSep + ".." + kSep + "one" + kSep + "fixed",
              one)},
  };
  if (linked) {
    cases.push_back({"inside through a link", link + kSep + "parts",
                     inside(link + kSep + "parts", one)});
  }
  if (!testing_support::onPosixSystem()) {
    // Windows' names ignore letter case.
    std::string upper = one;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    cases.push_back({"inside, in other letters", upper + kSep + "parts",
                     inside(upper + kSep + "parts", one)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CliResult run = runScan({"--repair-into", c.dir, one});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, c.message + beside + usage);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(readFile(one + kSep + "parts" + kSep + "bracket.igs"),
            "the only copy\n");
  EXPECT_FALSE(testing_support::fileExists(one + kSep + "new"));
  // A folder beside them is the mirror (the only copy, a text, reads as a
  // damaged file).
  const CliResult besideRun = runScan({"--repair-into", one + "-fixed", one});
  EXPECT_EQ(besideRun.exitStatus, 2) << besideRun.err;
  EXPECT_TRUE(testing_support::fileExists(one + "-fixed" + kSep + "part.igs"));
  // DIR named with its separator: one separator before each file's path.
  const CliResult separated =
      runScan({"--repair-into", one + "-fixed" + kSep, one});
  EXPECT_NE(separated.out.find(" -> " + one + "-fixed" + kSep + "part.igs\n"),
            std::string::npos)
      << separated.out;
  EXPECT_EQ(separated.out.find(kSep + kSep), std::string::npos)
      << separated.out;
}

// However the run is ended, DIR holds only whole files, and a second run
// finishes the job. Ctrl-C and SIGKILL or TerminateProcess: the scanner's
// own handler, and none at all.
TEST(RepairIntoTest, AnInterruptedRunLeavesWholeFilesAndASecondFinishes) {
  const std::string top = freshDirectory(".interrupted");
  const std::string defective = testing_support::inputWithLateWarnings();
  constexpr int kFiles = 40;
  for (int i = 0; i < kFiles; ++i) {
    writeFile(top + kSep + "part" + std::to_string(100 + i) + ".igs",
              defective);
  }
  const std::string expectedFile = tempPath(".expected.igs");
  ASSERT_EQ(runSurfmend({top + kSep + "part100.igs", expectedFile}).exitStatus,
            0);
  const std::string repaired = readFile(expectedFile);
  for (const bool interrupt : {true, false}) {
    SCOPED_TRACE(interrupt ? "interrupted" : "killed");
    const std::string into = freshDirectory(interrupt ? ".into-c" : ".into-k");
    const std::string out = tempPath(".stdout");
    testing_support::HeldRun run(
        {SURFMEND_SCAN_BINARY, "--jobs", "2", "--repair-into", into, top}, out);
    // Once the first file is reported, the others are on their way.
    for (int wait = 0; wait < 6000 && std::filesystem::file_size(out) == 0;
         ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (interrupt) {
      EXPECT_EQ(run.interrupt(), testing_support::interruptedStatus());
    } else {
      EXPECT_EQ(run.kill(), testing_support::killedStatus());
    }
    // Workers end with the scanner. Wine alone keeps a process whose
    // maker was killed while making it, stuck before it ever runs.
    const std::size_t left =
        testing_support::endLeftChildrenOf(run.processId());
    if (!testing_support::underWine()) {
      EXPECT_EQ(left, 0U) << "workers outlived the scan";
    } else if (interrupt) {
      EXPECT_EQ(left, 0U) << "Ctrl-C waits for a start to end";
    }
    const std::string report = readFile(out);
    for (const auto& [name, bytes] : filesBelow(into)) {
      EXPECT_EQ(bytes, repaired) << name << " is not whole";
      // Each file written before the stop is in the report.
      if (interrupt) {
        EXPECT_NE(report.find(" -> " + into + kSep + name), std::string::npos)
            << name << " is not in the report:\n"
            << report;
      }
    }
    if (interrupt) {
      EXPECT_EQ(report.find("repaired, "), std::string::npos) << report;
    }
    const CliResult again = runScan({"--repair-into", into, top});
    EXPECT_EQ(again.exitStatus, 1) << again.err;
    // A new file in the mirror never has a hidden name, and the whole run
    // removes any that a stop of one being replaced may have left.
    const std::map<std::string, std::string> written = filesBelow(into);
    EXPECT_EQ(written.size(), static_cast<std::size_t>(kFiles));
    for (const auto& [name, bytes] : written) {
      EXPECT_EQ(bytes, repaired) << name;
    }
  }
}

}  // namespace
}  // namespace surfmend
