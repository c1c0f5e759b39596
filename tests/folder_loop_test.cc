// The FAQ's loops over a folder, run as a user would paste them, on the
// tree that surfmend-scan --repair-into is tested on: the same mirror, one
// report per file with its messages, a sum and a status that tells of
// failures.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/model_tree.h"
#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::CliResult;
using testing_support::filesBelow;
using testing_support::ModelTree;
using testing_support::readFile;
using testing_support::tempPath;
using testing_support::writeFile;

// The first block fenced as `language` after the line that starts with
// `heading` in `document`.
std::string fencedBlock(const std::string& document, const std::string& heading,
                        const std::string& language) {
  const std::string text = readFile(document);
  const std::size_t section = text.find("\n" + heading);
  if (section == std::string::npos) return {};
  const std::string fence = "```" + language + "\n";
  const std::size_t begin = text.find(fence, section);
  if (begin == std::string::npos) return {};
  const std::size_t end = text.find("```\n", begin + fence.size());
  if (end == std::string::npos) return {};
  return text.substr(begin + fence.size(), end - begin - fence.size());
}

// A loop's report of one file: its line and the messages indented below.
std::multiset<std::string> reportsIn(const std::string& out) {
  std::multiset<std::string> reports;
  std::string report;
  for (std::size_t at = 0, end = 0;
       (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = out.substr(at, end - at);
    if (!line.starts_with("  ") && !report.empty()) {
      reports.insert(report);
      report.clear();
    }
    report += line + "\n";
  }
  if (!report.empty()) reports.insert(report);
  return reports;
}

struct LoopView {
  // How the loop names a file below models (a path below the tree).
  std::function<std::string(const std::string&)> shownName;
  // The path the loop gives surfmend for it.
  std::function<std::string(const std::string&)> inputPath;
  // Files the loop cannot reach.
  std::set<std::string> unreached;
};

// What the loop must report for `tree`, its sum last.
std::multiset<std::string> expectedReports(const ModelTree& tree,
                                           const LoopView& view) {
  std::multiset<std::string> reports;
  std::size_t repaired = 0;
  std::size_t copied = 0;
  std::size_t failed = 0;
  for (const auto& [relative, file] : tree.files) {
    if (view.unreached.contains(relative)) continue;
    std::string report = file.outcome + ": " + view.shownName(relative) + "\n";
    std::string messages = file.messages;
    const std::string mark = testing_support::kInputPath;
    for (std::size_t found = messages.find(mark); found != std::string::npos;
         found = messages.find(mark, found)) {
      messages.replace(found, mark.size(), view.inputPath(relative));
    }
    for (std::size_t at = 0, end = 0;
         (end = messages.find('\n', at)) != std::string::npos; at = end + 1) {
      report += "  " + messages.substr(at, end - at + 1);
    }
    reports.insert(report);
    if (file.outcome == "repaired") {
      ++repaired;
    } else if (file.outcome == "copied") {
      ++copied;
    } else {
      ++failed;
    }
  }
  reports.insert(std::to_string(repaired) + " repaired, " +
                 std::to_string(copied) + " copied, " + std::to_string(failed) +
                 " failed\n");
  return reports;
}

std::map<std::string, std::string> expectedMirror(const ModelTree& tree,
                                                  const LoopView& view) {
  std::map<std::string, std::string> mirror = tree.expected;
  for (const std::string& relative : view.unreached) mirror.erase(relative);
  return mirror;
}

// Runs loop.sh in `work` with `path` as PATH, as a user's shell would.
CliResult runShellLoop(const std::string& work, const std::string& path) {
  const std::string out = tempPath(".stdout");
  const std::string err = tempPath(".stderr");
  const int status = testing_support::runProcess(
      {"/bin/sh", "loop.sh"}, out, err,
      {.environment = {{"PATH", path}}, .workingDirectory = work});
  return {status, readFile(out), readFile(err)};
}

TEST(FolderLoopTest, ShellLoopMirrorsTheTree) {
  if (!testing_support::onPosixSystem()) {
    GTEST_SKIP() << "the FAQ's sh loop needs a POSIX shell";
  }
  const std::string loop =
      fencedBlock(SURFMEND_FAQ, "### sh (Linux, macOS, WSL)", "sh");
  ASSERT_NE(loop, "") << "no sh loop in the FAQ";
  const std::string work = testing_support::freshDirectory(".work");
  const ModelTree tree = testing_support::makeModelTree(work + "/models");
  writeFile(work + "/loop.sh", loop);
  const char* const path = std::getenv("PATH");
  const CliResult result = runShellLoop(
      work, std::filesystem::path(SURFMEND_BINARY).parent_path().string() +
                ":" + (path != nullptr ? path : "/usr/bin:/bin"));

  const auto dotted = [](const std::string& relative) {
    return "./" + relative;
  };
  const LoopView view{.shownName = dotted, .inputPath = dotted};
  EXPECT_EQ(result.exitStatus, 1) << "a failure must show in the status";
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(reportsIn(result.out), expectedReports(tree, view)) << result.out;
  EXPECT_TRUE(result.out.ends_with(
      std::to_string(tree.repaired) + " repaired, " +
      std::to_string(tree.expected.size() - tree.repaired) + " copied, " +
      std::to_string(tree.errors) + " failed\n"))
      << "the sum comes last";
  EXPECT_EQ(filesBelow(work + "/fixed"), expectedMirror(tree, view));

  // Without the tool on PATH, every file fails with the shell's reason:
  // a PATH of the system's programs but surfmend's own, also where a
  // package has put them in /usr/bin.
  std::filesystem::remove_all(work + "/fixed");
  const std::string withoutTool = work + "/bin";
  std::filesystem::create_directory(withoutTool);
  for (const char* folder : {"/usr/bin", "/bin"}) {
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("surfmend")) continue;
      std::filesystem::create_symlink(entry.path(), withoutTool + "/" + name,
                                      error);
    }
  }
  const CliResult missing = runShellLoop(work, withoutTool);
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_TRUE(missing.out.ends_with("0 repaired, 0 copied, " +
                                    std::to_string(tree.files.size()) +
                                    " failed\n"))
      << missing.out;
  EXPECT_NE(missing.out.find("failed: ./100% part.igs\n  "), std::string::npos);
  EXPECT_NE(missing.out.find("surfmend: not found"), std::string::npos)
      << missing.out;
}

// Console text as the comparison sees it: cmd shows a name in its code
// page, so every run of other than ASCII stands as one "?"; lines end in
// "\n".
std::string asAscii(const std::string& text) {
  std::string plain;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\r') continue;
    if (byte < 0x80) {
      plain += text[at];
    } else if (plain.empty() || plain.back() != '?') {
      plain += '?';
    }
  }
  return plain;
}

std::multiset<std::string> asAscii(const std::multiset<std::string>& texts) {
  std::multiset<std::string> plain;
  for (const std::string& text : texts) plain.insert(asAscii(text));
  return plain;
}

// The FAQ's batch file, run by Windows' own cmd (Wine's, here).
TEST(FolderLoopTest, BatchFileMirrorsTheTree) {
  if (testing_support::onPosixSystem()) {
    GTEST_SKIP() << "the FAQ's batch file needs cmd";
  }
  const std::string batch =
      fencedBlock(SURFMEND_FAQ, "### cmd (Windows)", "bat");
  ASSERT_NE(batch, "") << "no batch file in the FAQ";
  // cmd takes a forward slash for the start of a switch.
  const std::filesystem::path work =
      std::filesystem::path(testing_support::freshDirectory(".work"))
          .make_preferred();
  const ModelTree tree =
      testing_support::makeModelTree(testing_support::utf8(work / "models"));
  std::string lines;
  for (std::size_t at = 0, end = 0;
       (end = batch.find('\n', at)) != std::string::npos; at = end + 1) {
    lines += batch.substr(at, end - at) + "\r\n";
  }
  writeFile((work / "fix-models.bat").string(), lines);
  const std::string tools =
      std::filesystem::absolute(
          std::filesystem::path(SURFMEND_BINARY).parent_path())
          .make_preferred()
          .string();
  const char* const path = std::getenv("PATH");
  const std::string scratch = testing_support::freshDirectory(".scratch");
  const auto runBatch = [&](const std::string& searchPath) {
    const std::string out = tempPath(".stdout");
    const int status = testing_support::runProcess(
        {"cmd", "/c", "fix-models.bat"}, out, tempPath(".stderr"),
        // cmd's own temporary files go where TMP says, and Wine's stay.
        {.environment = {{"PATH", searchPath},
                         {"TEMP", scratch},
                         {"TMP", scratch}},
         .workingDirectory = work.string()});
    return CliResult{status, readFile(out), {}};
  };
  const CliResult result =
      runBatch(tools + ";" + (path != nullptr ? path : ""));

  const auto same = [](const std::string& relative) { return relative; };
  const LoopView view{
      .shownName = same,
      .inputPath =
          [](const std::string& relative) { return "..\\models\\" + relative; },
      // cmd reaches no path beyond 260 characters.
      .unreached = {tree.deepFile}};
  EXPECT_EQ(result.exitStatus, 1) << "a failure must show in the status";
  EXPECT_EQ(asAscii(reportsIn(asAscii(result.out))),
            asAscii(expectedReports(tree, view)))
      << result.out;
  EXPECT_EQ(filesBelow(testing_support::utf8(work / "fixed")),
            expectedMirror(tree, view));
  for (const std::string& name : testing_support::namesIn(scratch)) {
    EXPECT_FALSE(name.starts_with("fix-models-"))
        << "the batch file leaves its list behind: " << name;
  }

  // Without the tool on PATH, every file fails with cmd's reason.
  std::filesystem::remove_all(work / "fixed");
  const CliResult missing = runBatch(path != nullptr ? path : "");
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_TRUE(asAscii(missing.out)
                  .ends_with("0 repaired, 0 copied, " +
                             std::to_string(tree.files.size() - 1) +
                             " failed\n"))
      << missing.out;
  EXPECT_NE(asAscii(missing.out).find("failed: 100% part.igs\n  "),
            std::string::npos)
      << missing.out;
}

// Every line of `block` stands as a line of the rendered page.
void expectInPage(const std::string& page, const std::string& block) {
  // The page indents its examples: compare line by line, without margins.
  std::size_t at = 0;
  for (std::size_t end = block.find('\n'); end != std::string::npos;
       at = end + 1, end = block.find('\n', at)) {
    const std::string line = block.substr(at, end - at);
    EXPECT_NE(page.find(line + "\n"), std::string::npos)
        << "not in the manual page: " << line;
  }
}

// Both renderings of the manual page repair a folder as the README does.
TEST(FolderLoopTest, ManualPagesShowTheFolderCommand) {
  const std::string rendered = tempPath(".txt");
  const std::string command = "surfmend-scan --repair-into fixed models";
  EXPECT_NE(readFile(SURFMEND_README).find("\n$ " + command + "\n"),
            std::string::npos);
  for (const bool windows : {false, true}) {
    SCOPED_TRACE(windows ? "Windows" : "POSIX");
    if (!testing_support::renderManPage(rendered, tempPath(".warnings"),
                                        windows)) {
      GTEST_SKIP() << "man is not installed: manual page check skipped";
    }
    const std::string page = readFile(rendered);
    expectInPage(page, command + "\n");
    EXPECT_EQ(page.find("xargs"), std::string::npos)
        << "the loops are the FAQ's";
  }
}

}  // namespace
}  // namespace surfmend
