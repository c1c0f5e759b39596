// The README's loop over a folder, run as a user would paste it: a mirror
// tree of repaired files and copies, failures left out and named. The
// manual page shows the same loop.

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::CliResult;
using testing_support::fileExists;
using testing_support::igesText;
using testing_support::kGlobal;
using testing_support::readFile;
using testing_support::tempPath;
using testing_support::writeFile;

const std::string kData = SURFMEND_TEST_DATA;

// The first block fenced as `language` after the line that starts with
// `heading` in the README.
std::string readmeBlock(const std::string& heading,
                        const std::string& language = "sh") {
  const std::string readme = readFile(SURFMEND_README);
  const std::size_t section = readme.find("\n" + heading);
  if (section == std::string::npos) return {};
  const std::string fence = "```" + language + "\n";
  const std::size_t begin = readme.find(fence, section);
  if (begin == std::string::npos) return {};
  const std::size_t end = readme.find("```\n", begin + fence.size());
  if (end == std::string::npos) return {};
  return readme.substr(begin + fence.size(), end - begin - fence.size());
}

// Runs loop.sh in `work` with `path` as PATH, as a user's shell would.
CliResult runLoop(const std::string& work, const std::string& path) {
  const std::string out = tempPath(".stdout");
  const std::string err = tempPath(".stderr");
  const int status = testing_support::runProcess(
      {"/bin/sh", "loop.sh"}, out, err,
      {.environment = {{"PATH", path}}, .workingDirectory = work});
  return {status, readFile(out), readFile(err)};
}

TEST(FolderLoopTest, ReadmeLoopMirrorsTheTree) {
  if (!testing_support::onPosixSystem()) {
    GTEST_SKIP() << "the README's loop needs a POSIX shell";
  }
  const std::string loop = readmeBlock("## Repairing a folder or an archive");
  ASSERT_NE(loop, "") << "no loop in the README";
  const std::string work = tempPath(".work");
  const std::filesystem::path models = std::filesystem::path(work) / "models";
  std::filesystem::create_directories(models / "sub" / "deeper");
  const std::string needsRepair = readFile(kData + "/n1_zero_pto_set.igs");
  const std::string sound = igesText(
      {"sound"}, kGlobal, {{.type = 144, .parameters = "144,1,1,0,5;"}});
  std::string broken = needsRepair;
  broken.resize(broken.find("D      2\n"));  // A directory entry cut short.
  // Cut short in the parameter section: repaired as far as it goes, with a
  // warning that must not pass unseen.
  const std::string cutShort =
      igesText({"cut"}, kGlobal,
               {{.type = 144, .parameters = "144,1,0,0,3;"},
                {.type = 126, .parameters = "126,1,2;"}});
  const std::string cut =
      cutShort.substr(0, cutShort.find('\n', cutShort.find("P      1")) + 1);
  writeFile((models / "sub" / "a part.igs").string(), needsRepair);
  writeFile((models / "B.IGES").string(), sound);
  writeFile((models / "sub" / "deeper" / "c.igs").string(), broken);
  writeFile((models / "cut.ige").string(), cut);
  writeFile((models / "notes.txt").string(), "not an exchange file");
  std::filesystem::create_directories(std::filesystem::path(work) /
                                      "elsewhere");
  writeFile(work + "/elsewhere/linked.igs", needsRepair);
  std::filesystem::create_symlink(work + "/elsewhere/linked.igs",
                                  models / "linked.igs");

  const std::string script = work + "/loop.sh";
  writeFile(script, loop);
  const std::filesystem::path binary(SURFMEND_BINARY);
  const char* const path = std::getenv("PATH");
  const CliResult result =
      runLoop(work, binary.parent_path().string() + ":" +
                        (path != nullptr ? path : "/usr/bin:/bin"));

  const std::filesystem::path fixed = std::filesystem::path(work) / "fixed";
  EXPECT_EQ(result.exitStatus, 123) << "a failure must show in the status";
  // Parallel runs: the lines of different files may come in any order.
  std::multiset<std::string> lines;
  for (std::size_t at = 0, end = 0;
       (end = result.err.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.insert(result.err.substr(at, end - at));
  }
  EXPECT_EQ(lines,
            (std::multiset<std::string>{
                "failed: ./sub/deeper/c.igs: Error, incomplete DE section",
                "./cut.ige: Type Mismatch between DE & PD @DE=3",
                "./cut.ige: Warning, the file ends without a Terminate line; "
                "it may have been cut short."}))
      << result.err;
  EXPECT_EQ(readFile((fixed / "sub" / "a part.igs").string()),
            readFile(kData + "/n1_zero_pto_set.expected.igs"));
  EXPECT_EQ(readFile((fixed / "linked.igs").string()),
            readFile(kData + "/n1_zero_pto_set.expected.igs"));
  EXPECT_EQ(readFile((fixed / "B.IGES").string()), sound);
  EXPECT_TRUE(fileExists((fixed / "cut.ige").string()));
  EXPECT_FALSE(fileExists((fixed / "sub" / "deeper" / "c.igs").string()));
  EXPECT_FALSE(fileExists((fixed / "notes.txt").string()));

  // Without the tool on PATH, every file fails with the shell's reason.
  std::filesystem::remove_all(fixed);
  const CliResult missing = runLoop(work, "/usr/bin:/bin");
  EXPECT_EQ(missing.exitStatus, 123);
  EXPECT_NE(missing.err.find("failed: ./B.IGES: "), std::string::npos);
  EXPECT_NE(missing.err.find("not found"), std::string::npos) << missing.err;
}

// The README's batch file, run by Windows' own cmd (Wine's, here): the
// same mirror, with files of one name in two folders kept apart.
TEST(FolderLoopTest, ReadmeBatchFileMirrorsTheTree) {
  if (testing_support::onPosixSystem()) {
    GTEST_SKIP() << "the README's batch file needs cmd";
  }
  const std::string batch = readmeBlock("To repair a folder from `cmd`", "bat");
  ASSERT_NE(batch, "") << "no batch file in the README";
  // cmd takes a forward slash for the start of a switch.
  const std::filesystem::path work =
      std::filesystem::path(tempPath(".work")).make_preferred();
  const std::filesystem::path models = work / "models";
  std::filesystem::create_directories(models / "sub" / "deeper");
  std::filesystem::create_directories(models / "a");
  std::filesystem::create_directories(models / "b");
  const std::string needsRepair = readFile(kData + "/n1_zero_pto_set.igs");
  const std::string repaired =
      readFile(kData + "/n1_zero_pto_set.expected.igs");
  const std::string sound = igesText(
      {"sound"}, kGlobal, {{.type = 144, .parameters = "144,1,1,0,5;"}});
  std::string broken = needsRepair;
  broken.resize(broken.find("D      2\n"));
  writeFile((models / "sub" / "a part.igs").string(), needsRepair);
  writeFile((models / "a" / "part.iges").string(), needsRepair);
  writeFile((models / "b" / "part.iges").string(), sound);
  writeFile((models / "B.IGE").string(), sound);
  writeFile((models / "sub" / "deeper" / "c.igs").string(), broken);
  writeFile((models / "notes.igsx").string(), needsRepair);
  std::string lines;
  for (std::size_t at = 0, end = 0;
       (end = batch.find('\n', at)) != std::string::npos; at = end + 1) {
    lines += batch.substr(at, end - at) + "\r\n";
  }
  writeFile((work / "fix-models.bat").string(), lines);
  // cmd finds the tool in the folder it runs in, before PATH.
  std::filesystem::copy_file(SURFMEND_BINARY, work / "surfmend.exe");

  const std::string out = tempPath(".stdout");
  const int status = testing_support::runProcess(
      {"cmd", "/c", "fix-models.bat"}, out, tempPath(".stderr"),
      {.workingDirectory = work.string()});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readFile(out), "failed: sub\\deeper\\c.igs\r\n");
  const std::filesystem::path fixed = work / "fixed";
  EXPECT_EQ(
      testing_support::readOutput((fixed / "sub" / "a part.igs").string()),
      repaired);
  EXPECT_EQ(testing_support::readOutput((fixed / "a" / "part.iges").string()),
            repaired);
  EXPECT_EQ(readFile((fixed / "b" / "part.iges").string()), sound);
  EXPECT_EQ(readFile((fixed / "B.IGE").string()), sound);
  EXPECT_FALSE(fileExists((fixed / "sub" / "deeper" / "c.igs").string()));
  EXPECT_FALSE(fileExists((fixed / "notes.igsx").string()));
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

// The page of POSIX systems shows the README's shell loop, the one that
// ships with surfmend.exe its batch file and PowerShell loop.
TEST(FolderLoopTest, ManualPagesShowTheSameLoops) {
  const std::string rendered = tempPath(".txt");
  if (!testing_support::renderManPage(rendered, tempPath(".warnings"))) {
    GTEST_SKIP() << "man is not installed: manual page check skipped";
  }
  const std::string loop = readmeBlock("## Repairing a folder or an archive");
  ASSERT_FALSE(loop.empty());
  expectInPage(readFile(rendered), loop);

  ASSERT_TRUE(
      testing_support::renderManPage(rendered, tempPath(".warnings"), true));
  const std::string windowsPage = readFile(rendered);
  for (const auto& [heading, language] :
       {std::pair{"To repair a folder from `cmd`", "bat"},
        std::pair{"The same from PowerShell:", "powershell"}}) {
    SCOPED_TRACE(language);
    const std::string block = readmeBlock(heading, language);
    ASSERT_FALSE(block.empty());
    expectInPage(windowsPage, block);
  }
  EXPECT_EQ(windowsPage.find("xargs"), std::string::npos)
      << "the Windows page shows the shell loop";
}

}  // namespace
}  // namespace surfmend
