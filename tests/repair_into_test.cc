// surfmend-scan --repair-into DIR: a whole tree repaired in one command.
// Every file written is what surfmend writes (a repair) or its source (a
// sound file), every error is reported and nothing else appears in DIR.

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/folder_listing.h"
#include "support/json.h"
#include "support/process.h"
#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::CliResult;
using testing_support::freshDirectory;
using testing_support::Json;
using testing_support::readFile;
using testing_support::runScan;
using testing_support::runSurfmend;
using testing_support::tempPath;
using testing_support::writeFile;

const std::string kSep(1, pathSeparator());

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string bracket() { return readFile(SURFMEND_EXAMPLES "/bracket.igs"); }
std::string sound() {
  return readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.expected.igs");
}

// A path as the tool names it: UTF-8 on every platform.
std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {reinterpret_cast<const char*>(text.data()), text.size()};
}

// Past 260 characters only the file system calls of std::filesystem reach
// a file on Windows: such a file is read and written through a copy.
std::filesystem::path near() {
  std::filesystem::path path = std::filesystem::u8path(tempPath(".near"));
  std::filesystem::remove(path);
  return path;
}

std::string readAt(const std::filesystem::path& path) {
  if (utf8(path).size() > 250) {
    const std::filesystem::path copy = near();
    std::filesystem::copy_file(path, copy);
    return readAt(copy);
  }
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << utf8(path);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void writeAt(const std::string& path, const std::string& contents) {
  if (path.size() > 250) {
    const std::filesystem::path copy = near();
    writeAt(utf8(copy), contents);
    std::filesystem::copy_file(copy, std::filesystem::u8path(path));
    return;
  }
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  EXPECT_TRUE(out.good()) << path;
}

// Every regular file below `folder`, by its path below it, with its bytes.
std::map<std::string, std::string> filesBelow(const std::string& folder) {
  std::map<std::string, std::string> files;
  const std::filesystem::path top = std::filesystem::u8path(folder);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
    if (!entry.is_regular_file()) continue;
    files[utf8(std::filesystem::relative(entry.path(), top))] =
        readAt(entry.path());
  }
  return files;
}

struct Tree {
  std::string top;
  // Path below `top` -> what goes to DIR: the source's bytes for a copy,
  // surfmend's output for a repair, nothing for an error.
  std::map<std::string, std::string> expected;
  std::size_t errors = 0;
  std::size_t repaired = 0;
};

// Names a batch file or a shell would trip over, sound, defective and
// damaged files in sub-folders, and one that is deeper than 260
// characters.
Tree makeTree() {
  Tree tree;
  tree.top = freshDirectory(".tree");
  const std::string defective = bracket();
  const std::vector<std::pair<std::string, std::string>> files = {
      {"100% part.igs", defective},
      {"a" + kSep + "b!c&d^e.IGS", defective},
      // Windows takes no double quote in a name.
      {"a" + kSep + (kSep == "/" ? "quote'd \"x\".iges" : "quote'd x.iges"),
       sound()},
      {"caf\xc3\xa9" + kSep + "-dash.ige", defective},
      {"a" + kSep + "deeper" + kSep + "sound.igs", sound()},
      {"a" + kSep + "cut.igs", defective.substr(0, 2000)},
  };
  for (const auto& [name, bytes] : files) {
    const std::string path = tree.top + kSep + name;
    testing_support::makeDirectories(
        utf8(std::filesystem::u8path(path).parent_path()));
    writeAt(path, bytes);
  }
  // The folders stay within 260 characters, the file's path does not.
  std::string deep = tree.top + kSep + "d";
  while (deep.size() < 220) deep += kSep + "folder";
  testing_support::makeDirectories(deep);
  const std::string deepFile = deep + kSep + std::string(60, 'n') + "-deep.igs";
  EXPECT_GT(deepFile.size(), 260U);
  writeAt(deepFile, defective);
  writeAt(tree.top + kSep + "notes.txt", defective);  // Not a model.
  // What surfmend itself makes of each.
  for (const auto& [relative, bytes] : filesBelow(tree.top)) {
    if (!relative.ends_with("igs") && !relative.ends_with("IGS") &&
        !relative.ends_with("iges") && !relative.ends_with("ige")) {
      continue;
    }
    const std::string output = tempPath(".expected.igs");
    std::filesystem::remove(std::filesystem::u8path(output));
    const CliResult run = runSurfmend({tree.top + kSep + relative, output});
    if (run.exitStatus != 0) {
      ++tree.errors;
      continue;
    }
    const std::string repaired = readAt(std::filesystem::u8path(output));
    if (!repaired.empty()) ++tree.repaired;
    tree.expected[relative] = repaired.empty() ? bytes : repaired;
  }
  return tree;
}

TEST(RepairIntoTest, WritesTheRepairedTreeAndNothingElse) {
  const Tree tree = makeTree();
  ASSERT_EQ(tree.errors, 1U);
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
                          " copied, 1 error\n"))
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
  // DIR that is a PATH or holds one.
  for (const std::string& folder : {top, top + kSep + "one"}) {
    const CliResult holds = runScan({"--repair-into", top, folder});
    EXPECT_EQ(holds.exitStatus, 2);
    EXPECT_EQ(holds.err, "surfmend-scan: --repair-into " + top +
                             " is or holds the PATH " + folder + "\n" + usage);
  }
  // DIR inside a PATH is left out of the walk.
  const CliResult inside = runScan({"--repair-into", into, top});
  EXPECT_EQ(inside.exitStatus, 1);
  EXPECT_EQ(linesOf(inside.out).size(), 3U) << inside.out;
  const CliResult again = runScan({"--repair-into", into, top});
  EXPECT_EQ(again.out, inside.out);
  EXPECT_EQ(runScan({"--repair-into"}).err,
            "surfmend-scan: --repair-into takes a folder\n" + usage);
}

}  // namespace
}  // namespace surfmend
