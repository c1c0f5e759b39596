// The README and the documents beside it, as a newcomer reads them: every
// line fits 80 columns, and every run shown in the README's quick start and
// usage prints, run for real on a copy of examples/, what the README shows.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::banner;
using testing_support::CliResult;
using testing_support::linesOf;
using testing_support::onPosixSystem;
using testing_support::ProcessOptions;
using testing_support::readFile;
using testing_support::runScan;
using testing_support::runSurfmend;

namespace fs = std::filesystem;

// Columns as a reader counts them: UTF-8 continuation bytes take none.
std::size_t columns(const std::string& line) {
  std::size_t count = 0;
  for (const char c : line) {
    if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) ++count;
  }
  return count;
}

TEST(DocumentsTest, EveryLineFitsEightyColumns) {
  const fs::path source = SURFMEND_SOURCE_DIR;
  std::vector<fs::path> documents = {
      source / "README.md", source / "CONTRIBUTING.md", source / "CHANGELOG.md",
      source / "examples" / "README.md"};
  for (const auto& entry : fs::directory_iterator(source / "docs")) {
    if (entry.path().extension() == ".md") documents.push_back(entry.path());
  }
  for (const fs::path& document : documents) {
    SCOPED_TRACE(document.string());
    const std::vector<std::string> lines = linesOf(readFile(document.string()));
    EXPECT_FALSE(lines.empty());
    for (std::size_t n = 0; n < lines.size(); ++n) {
      EXPECT_LE(columns(lines[n]), 80U) << "line " << n + 1 << ": " << lines[n];
    }
  }
}

// One command of a transcript and what the README shows it printing.
struct Step {
  std::string command;
  std::string shown;
};

// The console blocks of the README's sections `names`, as steps in order.
std::vector<Step> transcriptOf(const std::string& readme,
                               const std::vector<std::string>& names) {
  std::vector<Step> steps;
  bool inSection = false;
  bool inBlock = false;
  for (const std::string& line : linesOf(readme)) {
    if (line.rfind("## ", 0) == 0) {
      inSection = false;
      for (const std::string& name : names) {
        if (line == "## " + name) inSection = true;
      }
    } else if (inSection && line == "```console") {
      inBlock = true;
    } else if (inBlock && line == "```") {
      inBlock = false;
    } else if (inBlock && line.rfind("$ ", 0) == 0) {
      steps.push_back({line.substr(2), ""});
    } else if (inBlock && !steps.empty()) {
      steps.back().shown += line + "\n";
    }
  }
  return steps;
}

std::vector<std::string> wordsOf(const std::string& command) {
  std::vector<std::string> words;
  std::istringstream stream(command);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// Text as the README holds it: no blanks at the ends of lines.
std::string withoutTrailingBlanks(const std::string& text) {
  std::string result;
  for (std::string line : linesOf(text)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    result += line + "\n";
  }
  return result;
}

// What a terminal shows of a run: its notice, then standard output, then
// the rest of standard error (the README's runs print their warnings and
// errors only at the end). `withNotice` keeps the notice.
std::string asShown(const CliResult& run, bool withNotice) {
  std::string err = run.err;
  std::string notice;
  if (err.rfind(banner(), 0) == 0) {
    notice = banner();
    err.erase(0, notice.size());
  }
  return (withNotice ? notice : "") + run.out + err;
}

// Runs the README's transcript on a copy of examples/, from the folder
// that holds that copy, as a newcomer does from the clone.
class Session {
 public:
  explicit Session(std::string folder) : cwd(std::move(folder)) {}

  // What the step prints; the set-up commands (the package manager and the
  // build, which CI's set-up stage runs) print nothing here.
  std::string run(const Step& step) {
    const std::vector<std::string> words = wordsOf(step.command);
    if (words.empty() || words[0] == "sudo" || words[0] == "cmake") return "";
    if (words[0] == "cd" && words.size() == 2) {
      cwd = (fs::path(cwd) / words[1]).string();
      return "";
    }
    if (step.command == "echo $?") return std::to_string(lastStatus) + "\n";
    const std::vector<std::string> arguments(words.begin() + 1, words.end());
    const ProcessOptions options{.workingDirectory = cwd};
    const std::string program = fs::path(words[0]).filename().string();
    CliResult result;
    if (program == "surfmend") {
      result = runSurfmend(arguments, options);
    } else if (program == "surfmend-scan") {
      result = runScan(arguments, options);
    } else {
      ADD_FAILURE() << "the README runs an unknown program: " << step.command;
      return "";
    }
    lastStatus = result.exitStatus;
    ++runs;
    return asShown(result, firstRun());
  }

 private:
  // The README shows the notice on its first run only.
  bool firstRun() const { return runs == 1; }

  std::string cwd;
  int lastStatus = 0;
  int runs = 0;
};

TEST(ReadmeTest, QuickStartAndUsagePrintWhatTheReadmeShows) {
  if (!onPosixSystem()) {
    GTEST_SKIP() << "the README's runs are a POSIX shell's";
  }
  const std::string readme = readFile(SURFMEND_README);
  const std::vector<Step> steps =
      transcriptOf(readme, {"Quick start", "Usage"});
  ASSERT_GE(steps.size(), 10U);
  const std::string clone = testing_support::freshDirectory("-clone");
  // The committed files only: what a reader's own run of the examples
  // left in examples/ is no part of a fresh clone.
  for (const char* file :
       {"README.md", "bracket.igs", "dask_scan.py", "models/grid.igs",
        "models/parts/bracket.igs", "models/parts/cut-short.igs"}) {
    const fs::path to = fs::path(clone) / "examples" / file;
    fs::create_directories(to.parent_path());
    fs::copy_file(fs::path(SURFMEND_EXAMPLES) / file, to);
  }
  Session session(clone);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    EXPECT_EQ(withoutTrailingBlanks(session.run(step)),
              withoutTrailingBlanks(step.shown));
  }
  // What the runs wrote is what they say they wrote.
  EXPECT_EQ(
      readFile(clone + "/fixed.igs"),
      readFile(std::string(SURFMEND_TEST_DATA) + "/bracket.expected.igs"));
  EXPECT_EQ(readFile(clone + "/examples/bracket-fixed.igs"), "");
  EXPECT_EQ(
      readFile(clone + "/examples/fixed/parts/bracket.igs"),
      readFile(std::string(SURFMEND_EXAMPLES) + "/models/parts/bracket.igs"));
  EXPECT_FALSE(fs::exists(fs::path(clone) / "examples" / "cut-fixed.igs"));
  EXPECT_FALSE(fs::exists(fs::path(clone) / "examples" / "fixed" / "parts" /
                          "cut-short.igs"));
}

}  // namespace
}  // namespace surfmend
