// The README's loop over a folder, run as a user would paste it: a mirror
// tree of repaired files and copies, failures left out and named. The
// manual page shows the same loop.

#include <filesystem>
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
using testing_support::runCommand;
using testing_support::tempPath;
using testing_support::writeFile;

const std::string kData = SURFMEND_TEST_DATA;

// The first ```sh block after `heading` in the README.
std::string readmeBlock(const std::string& heading) {
  const std::string readme = readFile(SURFMEND_README);
  const std::size_t section = readme.find("\n" + heading + "\n");
  if (section == std::string::npos) return {};
  const std::size_t begin = readme.find("```sh\n", section);
  const std::size_t end = readme.find("```\n", begin + 6);
  if (begin == std::string::npos || end == std::string::npos) return {};
  return readme.substr(begin + 6, end - begin - 6);
}

TEST(FolderLoopTest, ReadmeLoopMirrorsTheTree) {
  if (!testing_support::hasPosixShell()) {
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
  writeFile((models / "sub" / "a part.igs").string(), needsRepair);
  writeFile((models / "B.IGES").string(), sound);
  writeFile((models / "sub" / "deeper" / "c.igs").string(), broken);
  writeFile((models / "notes.txt").string(), "not an exchange file");

  const std::string script = work + "/loop.sh";
  writeFile(script, loop);
  const std::filesystem::path binary(SURFMEND_BINARY);
  const CliResult result =
      runCommand("cd '" + work + "' && PATH='" + binary.parent_path().string() +
                 "':\"$PATH\" sh loop.sh");

  const std::filesystem::path fixed = std::filesystem::path(work) / "fixed";
  EXPECT_EQ(result.exitStatus, 123) << "a failure must show in the status";
  EXPECT_EQ(result.err, "failed: ./sub/deeper/c.igs\n");
  EXPECT_EQ(readFile((fixed / "sub" / "a part.igs").string()),
            readFile(kData + "/n1_zero_pto_set.expected.igs"));
  EXPECT_EQ(readFile((fixed / "B.IGES").string()), sound);
  EXPECT_FALSE(fileExists((fixed / "sub" / "deeper" / "c.igs").string()));
  EXPECT_FALSE(fileExists((fixed / "notes.txt").string()));
}

TEST(FolderLoopTest, ManualPageShowsTheSameLoop) {
  const std::string rendered = tempPath(".txt");
  if (!testing_support::renderManPage(rendered, tempPath(".warnings"))) {
    GTEST_SKIP() << "man is not installed: manual page check skipped";
  }
  const std::string loop = readmeBlock("## Repairing a folder or an archive");
  // The page indents its examples: compare line by line, without margins.
  const std::string page = readFile(rendered);
  std::size_t at = 0;
  for (std::size_t end = loop.find('\n'); end != std::string::npos;
       at = end + 1, end = loop.find('\n', at)) {
    const std::string line = loop.substr(at, end - at);
    EXPECT_NE(page.find(line + "\n"), std::string::npos)
        << "not in the manual page: " << line;
  }
}

}  // namespace
}  // namespace surfmend
