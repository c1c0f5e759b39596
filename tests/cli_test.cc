// End-to-end tests: the real binary on real files, every byte compared.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::banner;
using testing_support::CliResult;
using testing_support::fileExists;
using testing_support::igesText;
using testing_support::inTextForm;
using testing_support::kGlobal;
using testing_support::kPreviousOutput;
using testing_support::linesOf;
using testing_support::onPosixSystem;
using testing_support::ProcessOptions;
using testing_support::readFile;
using testing_support::readOutput;
using testing_support::runCommand;
using testing_support::runProcess;
using testing_support::runSurfmend;
using testing_support::shellQuoted;
using testing_support::tempPath;
using testing_support::TestEntity;
using testing_support::writeFile;

const std::string kData = SURFMEND_TEST_DATA;
const std::string kBinary = SURFMEND_BINARY;

const std::string kNoFixRun =
    "\nReading input IGES file.\n"
    "\nProcessing IGES entities.\n"
    "\nNo fix required.\n";

std::string usageText(const std::string& programName) {
  return banner() + "Usage:\n" + programName + " infile outfile\n\n";
}

// A well-formed input that needs no repair.
std::string sound() {
  return igesText({"sound"}, kGlobal,
                  {{.type = 128, .parameters = "128,0;"},
                   {.type = 144, .parameters = "144,1,1,0,5;"}});
}

TEST(CliTest, ClearsPointerWhenFlagSaysNoOuterBoundary) {
  const std::string fixed = tempPath(".igs");
  const CliResult result = runSurfmend({kData + "/n1_zero_pto_set.igs", fixed});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, readFile(kData + "/n1_zero_pto_set.stdout"));
  EXPECT_EQ(result.err, banner());
  EXPECT_EQ(readOutput(fixed),
            readFile(kData + "/n1_zero_pto_set.expected.igs"));
}

// On a surface without an edge of its own the pointer is the face's only
// bound: such an entity keeps it, and says so; any other is repaired.
TEST(CliTest, FacesOnUnboundedSurfacesKeepTheirPointer) {
  const struct {
    int type;
    int form;
    const char* pts;  // The 144's PTS.
    bool unbounded;
    bool surfaceLast = false;  // The surface the last entry, not the first.
  } cases[] = {
      {108, 0, "1", true},   {108, 1, "1", false},  {108, -1, "1", false},
      {190, 0, "1", true},   {192, 0, "1", true},   {194, 0, "1", true},
      {128, 0, "1", false},  {108, 0, "0", false},  {108, 0, "2", false},
      {108, 0, "99", false}, {108, 0, "-1", false}, {108, 0, "5", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " form " + std::to_string(c.form) +
                 ", PTS " + c.pts + (c.surfaceLast ? ", the last entry" : ""));
    const std::string input = tempPath(".unbounded.in.igs");
    const std::string output = tempPath(".unbounded.out.igs");
    std::remove(output.c_str());
    const TestEntity surface{.type = c.type,
                             .parameters = std::to_string(c.type) + ",0;",
                             .form = c.form};
    const TestEntity needing{
        .type = 144, .parameters = std::string("144,") + c.pts + ",0,0,1;"};
    const TestEntity sound{
        .type = 144, .parameters = std::string("144,") + c.pts + ",1,0,1;"};
    writeFile(input,
              igesText({"unbounded"}, kGlobal,
                       c.surfaceLast
                           ? std::vector<TestEntity>{needing, sound, surface}
                           : std::vector<TestEntity>{surface, needing, sound}));
    const std::string de = c.surfaceLast ? "1" : "3";
    const CliResult result = runSurfmend({input, output});
    EXPECT_EQ(result.exitStatus, 0);
    if (c.unbounded) {
      EXPECT_EQ(result.out, kNoFixRun);
      EXPECT_EQ(result.err, banner() + "Warning, 144 at DE " + de +
                                " lies on an unbounded "
                                "surface; left unchanged.\n");
      EXPECT_EQ(readOutput(output), "");
    } else {
      EXPECT_EQ(result.out,
                "\nReading input IGES file.\n\nProcessing IGES entities.\n"
                " *** Fixed 144 at DE " +
                    de + "\n\nWriting output IGES file.\n");
      EXPECT_EQ(result.err, banner());
    }
    const CliResult scan = testing_support::runScan({"--json", input});
    EXPECT_EQ(scan.exitStatus, c.unbounded ? 0 : 1);
    const std::string unchanged =
        c.unbounded ? "\"left_unchanged\":[{\"de\":" + de +
                          ",\"reason\":\"lies on an unbounded surface\"}]"
                    : "\"left_unchanged\":[]";
    EXPECT_NE(scan.out.find(unchanged), std::string::npos) << scan.out;
  }
}

// A face both on an unbounded surface and with more pointers than its data
// can hold is told of as the first: its surface is looked at first.
TEST(CliTest, AnUnboundedSurfaceIsSaidBeforeCountsThatExceedTheData) {
  const std::string input = tempPath(".both.in.igs");
  writeFile(input,
            igesText({"both"}, kGlobal,
                     {{.type = 108, .parameters = "108,0;", .form = 0},
                      {.type = 144, .parameters = "144,1,0,2000000000,1;"}}));
  const CliResult result = runSurfmend({input, tempPath(".both.out.igs")});
  EXPECT_EQ(result.err, banner() +
                            "Warning, 144 at DE 3 lies on an unbounded "
                            "surface; left unchanged.\n");
  const CliResult scan = testing_support::runScan({"--json", input});
  EXPECT_NE(scan.out.find("\"left_unchanged\":[{\"de\":3,\"reason\":\"lies "
                          "on an unbounded surface\"}]"),
            std::string::npos)
      << scan.out;
}

TEST(CliTest, CrlfInputGivesTheSameOutput) {
  std::string crlf;
  for (const char c : readFile(kData + "/n1_zero_pto_set.igs")) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const std::string input = tempPath(".in.igs");
  const std::string fixed = tempPath(".out.igs");
  writeFile(input, crlf);
  const CliResult result = runSurfmend({input, fixed});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(readOutput(fixed),
            readFile(kData + "/n1_zero_pto_set.expected.igs"));
}

TEST(CliTest, BundledExampleIsRepaired) {
  const std::string fixed = tempPath(".igs");
  const CliResult result =
      runSurfmend({SURFMEND_EXAMPLES "/bracket.igs", fixed});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out,
            "\nReading input IGES file.\n"
            "\nProcessing IGES entities.\n"
            " *** Fixed 144 at DE 31\n"
            "\nWriting output IGES file.\n");
  EXPECT_EQ(result.err, banner());
  EXPECT_EQ(readOutput(fixed), readFile(kData + "/bracket.expected.igs"));
}

// Sound files get an empty result and nothing else: a repaired output needs
// no second repair, and a file whose writing would warn of the parameter
// lines it lost is never written, so nothing is said.
TEST(CliTest, SoundInputsAreNotWrittenEvenInPart) {
  for (const char* name :
       {"/n1_zero_pto_set.expected.igs", "/sound_lines_lost.igs"}) {
    SCOPED_TRACE(name);
    const std::string output = tempPath(".again.igs");
    std::filesystem::remove(output);
    const CliResult result = runSurfmend({kData + name, output});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, kNoFixRun);
    EXPECT_EQ(result.err, banner());
    EXPECT_EQ(readOutput(output), "");
  }
}

// With nothing to repair the result is an empty file, which never takes the
// place of one that holds data: the names swapped by mistake (surfmend
// fixed.igs model.igs) keep the model.
TEST(CliTest, AnEmptyResultNeverReplacesData) {
  const std::string input = tempPath(".in.igs");
  writeFile(input, sound());
  const std::string output = tempPath(".out.igs");
  struct Case {
    const char* what;
    std::optional<std::string> before;  // Absent when empty.
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"absent", std::nullopt, 0, ""},
      {"empty", "", 0, ""},
      {"one byte", "x", 1,
       "Output file " + output + " is not empty; it was left as it was.\n"},
      {"a model", readFile(kData + "/n1_zero_pto_set.igs"), 1,
       "Output file " + output + " is not empty; it was left as it was.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(output);
    if (c.before) writeFile(output, *c.before);
    const CliResult result = runSurfmend({input, output});
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.out, kNoFixRun);
    EXPECT_EQ(result.err, banner() + c.message);
    EXPECT_EQ(readFile(output), c.before.value_or(""));
  }
  // A device is no file of the user's: asking whether a file needs the
  // repair this way stays a plain run.
  const CliResult probe =
      runSurfmend({input, onPosixSystem() ? "/dev/null" : "NUL"});
  EXPECT_EQ(probe.exitStatus, 0);
  EXPECT_EQ(probe.err, banner());
}

TEST(CliTest, UsageShowsTheNameAsInvoked) {
  if (!onPosixSystem()) {
    GTEST_SKIP() << "programs are started through symbolic links on POSIX "
                    "systems only";
  }
  const std::string link = tempPath(".fixer");
  std::filesystem::remove(link);
  std::filesystem::create_symlink(kBinary, link);
  const CliResult result = testing_support::runProgram({link});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, usageText(link));
  EXPECT_EQ(result.out, "");
}

TEST(CliTest, NamesAreUtf8Throughout) {
  // Accented and CJK names, as a user's folders hold them: on Windows the
  // manifest's UTF-8 code page carries them through argv and CreateFileA.
  const std::string input = tempPath(".pi\u00e8ce-\u96f6\u4ef6.igs");
  const std::string output = tempPath(".r\u00e9par\u00e9-\u96f6\u4ef6.igs");
  writeFile(input, readFile(kData + "/n1_zero_pto_set.igs"));
  const CliResult result = runSurfmend({input, output});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readOutput(output),
            readFile(kData + "/n1_zero_pto_set.expected.igs"));
  // A message names the file exactly as it was given.
  const std::string missing = tempPath(".manquant-\u96f6.igs");
  EXPECT_EQ(runSurfmend({missing, output}).err,
            banner() + "Unable to open file " + missing + " for input.\n");
}

TEST(CliTest, ArgumentRules) {
  const std::string in = tempPath(".in.igs");
  const std::string out = tempPath(".out.igs");
  writeFile(in, sound());
  using Arguments = std::vector<std::string>;
  const std::tuple<Arguments, bool> cases[] = {
      {Arguments{}, false},
      {{in}, false},
      {{in, out, in + ".third"}, false},
      {{"-", in, out}, true},
      {{in, "-", out}, true},
      {{in, out, "-"}, true},
      {{"-", "-", in, "-", "-", out, "-"}, true},
      {{"-", in}, false},  // one name left
      {{"--x", in, out}, false},
      {{in, "--x", out}, false},
      {{in, out, "-v"}, false},
      // An option in place of a name is refused as an option, not opened.
      {{"-v", in}, false},
      {{in, "--x"}, false},
      {{"--", in, out}, false},
  };
  for (const auto& [args, runs] : cases) {
    std::string trace;
    for (const std::string& each : args) trace += each + " ";
    SCOPED_TRACE(trace);
    std::filesystem::remove(out);
    const CliResult result = runSurfmend(args);
    if (runs) {
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.out, kNoFixRun);
      EXPECT_EQ(result.err, banner());
      EXPECT_TRUE(fileExists(out));
    } else {
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, usageText(kBinary));
      EXPECT_FALSE(fileExists(out));
      // A previous output is left as it was.
      writeFile(out, kPreviousOutput);
      EXPECT_EQ(runSurfmend(args).exitStatus, 1);
      EXPECT_EQ(readFile(out), kPreviousOutput);
    }
  }
}

TEST(CliTest, SameFileIsRefusedAndLeftUntouched) {
  const std::string input = tempPath(".in.igs");
  const std::string contents = readFile(kData + "/n1_zero_pto_set.igs");
  writeFile(input, contents);
  const std::string directory = tempPath(".dir");
  std::filesystem::remove_all(directory);
  std::filesystem::create_directory(directory);
  const std::string linkedDirectory = tempPath(".linkdir");
  std::filesystem::remove(linkedDirectory);
  // Windows gives symbolic links to privileged users only, and Wine none.
  std::error_code noLinks;
  std::filesystem::create_directory_symlink(directory, linkedDirectory,
                                            noLinks);
  const std::string inDirectory = directory + "/part.igs";
  writeFile(inDirectory, contents);

  const std::string symlink = tempPath(".symlink.igs");
  std::filesystem::remove(symlink);
  if (!noLinks) std::filesystem::create_symlink(input, symlink, noLinks);
  const std::string hardLink = tempPath(".hard.igs");
  std::filesystem::remove(hardLink);
  std::filesystem::create_hard_link(input, hardLink);

  const std::filesystem::path path(input);
  std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"equal names", input, input},
      {"symlink", input, symlink},
      {"symlink first", symlink, input},
      {"hard link", input, hardLink},
      {"./ inside the path", input,
       (path.parent_path() / "." / path.filename()).string()},
      {"through a symlinked directory", inDirectory,
       linkedDirectory + "/part.igs"},
  };
  if (noLinks) {
    std::erase_if(cases, [](const auto& c) {
      const std::string& what = std::get<0>(c);
      return what.find("symlink") != std::string::npos;
    });
    std::printf(
        "symbolic links cannot be made here: %s; those cases are "
        "skipped\n",
        noLinks.message().c_str());
  }
  if (!onPosixSystem()) {
    // Windows file names ignore letter case.
    std::string upper = path.filename().string();
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    cases.emplace_back("another letter case", input,
                       (path.parent_path() / upper).string());
  }
  for (const auto& [what, infile, outfile] : cases) {
    SCOPED_TRACE(what);
    const CliResult result = runSurfmend({infile, outfile});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              banner() + "Input & output must be different files.\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(readFile(input), contents);
    EXPECT_EQ(readFile(inDirectory), contents);
  }
}

// The new file's hidden name is shortened where the whole would pass the
// longest name a folder takes: an output named with 249 characters is
// replaced like any other.
TEST(CliTest, LongOutputNameIsReplacedWhole) {
  const std::string folder = testing_support::freshDirectory(".long");
  const std::string name = std::string(245, 'n') + ".igs";
  const std::string output = folder + "/" + name;
  writeFile(output, kPreviousOutput);
  const CliResult result =
      runSurfmend({kData + "/n1_zero_pto_set.igs", output});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readOutput(output),
            readFile(kData + "/n1_zero_pto_set.expected.igs"));
  EXPECT_EQ(testing_support::namesIn(folder), std::set<std::string>{name});
}

#ifdef _WIN32
// Another program holds the output open without letting it be replaced:
// the run says so, and leaves the output as it was.
TEST(CliTest, OutputHeldOpenByAnotherProgramIsKept) {
  const std::string folder = testing_support::freshDirectory(".held");
  const std::string output = folder + "/out.igs";
  writeFile(output, kPreviousOutput);
  const HANDLE held = ::CreateFileW(
      std::filesystem::u8path(output).wstring().c_str(), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const CliResult result =
      runSurfmend({kData + "/n1_zero_pto_set.igs", output});
  ::CloseHandle(held);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, banner() + "Unable to write file " + output +
                            ".\nThe file is open in another program, which "
                            "keeps it from being replaced.\n");
  EXPECT_EQ(readFile(output), kPreviousOutput);
  EXPECT_EQ(testing_support::namesIn(folder), std::set<std::string>{"out.igs"});
}
#endif

TEST(CliTest, EqualNamesCreateNoFile) {
  const std::string missing = tempPath(".missing.igs");
  std::filesystem::remove(missing);
  const CliResult result = runSurfmend({missing, missing});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, banner() + "Input & output must be different files.\n");
  EXPECT_FALSE(fileExists(missing));
}

TEST(CliTest, OpeningFailures) {
  const std::string missing = tempPath(".missing.igs");
  std::filesystem::remove(missing);
  const std::string output = tempPath(".out.igs");
  const std::string input = tempPath(".in.igs");
  writeFile(input, sound());
  const std::string directory = tempPath(".dir");
  std::filesystem::create_directories(directory);
  const std::string noDirectory = tempPath(".nodir") + "/out.igs";
  // One byte more than a folder's entry can hold: said at the start, not
  // after the whole run.
  const std::string tooLong = directory + "/" + std::string(256, 'n');
  const std::string needsRepair = kData + "/n1_zero_pto_set.igs";

  const std::tuple<const char*, std::string, std::string, std::string> cases[] =
      {
          {"a name the folder cannot hold", needsRepair, tooLong,
           "Unable to open file " + tooLong + " for output.\n"},
          {"missing input", missing, output,
           "Unable to open file " + missing + " for input.\n"},
          {"output in a missing directory", input, noDirectory,
           "Unable to open file " + noDirectory + " for output.\n"},
          {"output is a directory", input, directory,
           "Unable to open file " + directory + " for output.\n"},
          {"input is a directory", directory, output,
           "Unable to read file " + directory + ".\n"},
      };
  // Nothing touches the output's name before the result exists: a name
  // that held nothing still holds nothing, one that held a file still holds
  // it, byte for byte.
  for (const bool previous : {false, true}) {
    for (const auto& [what, infile, outfile, message] : cases) {
      SCOPED_TRACE(std::string(what) + (previous ? ", a previous output" : ""));
      std::filesystem::remove(output);
      if (previous) writeFile(output, kPreviousOutput);
      const CliResult result = runSurfmend({infile, outfile});
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.err, banner() + message);
      if (message.ends_with("for output.\n")) {
        EXPECT_EQ(result.out, "");
      }
      EXPECT_EQ(fileExists(output), previous);
      if (previous) {
        EXPECT_EQ(readFile(output), kPreviousOutput);
      }
    }
  }
}

// On a console the tool's UTF-8 text shows as it is, whatever the console's
// code page was, and that code page is back when the run has ended. What
// this cannot see: how a real console draws the characters, and progress
// lines appearing during a long run; under Wine, whose console can be
// neither set nor read back, only that a run on it ends as elsewhere.
TEST(CliTest, ConsoleShowsNamesAsTheyAre) {
  const std::string name = "missing-\u00e9\u96f6\u4ef6.igs";
  constexpr unsigned kWesternEurope = 850;
  const testing_support::ConsoleRun run = testing_support::runOnConsole(
      {kBinary, name, tempPath(".out.igs")}, kWesternEurope);
  if (run.ran) {
    EXPECT_EQ(run.exitStatus, 1);
  }
  if (!run.shown) GTEST_SKIP() << run.missing << ": console text unchecked";
  std::string shown;
  for (const std::string& row : run.rows) shown += row + "\n";
  EXPECT_NE(shown.find("Unable to open file " + name + " for input."),
            std::string::npos)
      << shown;
  EXPECT_EQ(run.codePageAfter, kWesternEurope);
}

// Models sit in deep folders: paths of 300 characters and more open for
// input and output, on Windows past the classic limit and in the form that
// has none, and a long spelling of a file is still the same file as a short
// one.
TEST(CliTest, LongPathsOpenAndStayTheSameFile) {
  // The deep folder, and a spelling of it relative to a shallower one in
  // which a run can start (a working folder is held to the classic limit).
  std::string deep = tempPath(".deep");
  std::string shallow;
  std::string relative;
  for (int level = 1; level <= 8; ++level) {
    const std::string folder =
        "folder-with-a-fairly-long-name-number-" + std::to_string(level);
    deep += "/" + folder;
    if (level == 3) shallow = deep;
    if (level > 3) relative += folder + "/";
  }
  ASSERT_TRUE(testing_support::makeDirectories(deep));
  const std::string input = deep + "/bracket.igs";
  const std::string output = deep + "/fixed.igs";
  ASSERT_GT(output.size(), 300U);
  std::error_code error;
  std::filesystem::copy_file(SURFMEND_EXAMPLES "/bracket.igs",
                             std::filesystem::u8path(input), error);
  ASSERT_FALSE(error) << error.message();
  const std::string expected = readFile(kData + "/bracket.expected.igs");
  const std::string sameFile =
      banner() + "Input & output must be different files.\n";

  std::vector<std::string> inputSpellings = {input};
  if (!onPosixSystem()) {
    // The form that no length limit applies to takes backslashes only.
    std::string literal = "\\\\?\\" + input;
    std::replace(literal.begin(), literal.end(), '/', '\\');
    inputSpellings.push_back(literal);
  }
  for (const std::string& infile : inputSpellings) {
    SCOPED_TRACE(infile);
    std::filesystem::remove(std::filesystem::u8path(output));
    const CliResult repaired = runSurfmend({infile, output});
    EXPECT_EQ(repaired.exitStatus, 0) << repaired.err;
    EXPECT_EQ(readOutput(output), expected);
    // The input again, as the long name, and relative to the shallow folder.
    for (const auto& [outfile, folder] :
         {std::pair{input, std::string()},
          std::pair{relative + "bracket.igs", shallow}}) {
      const CliResult refused =
          runSurfmend({infile, outfile}, {.workingDirectory = folder});
      EXPECT_EQ(refused.exitStatus, 1) << outfile;
      EXPECT_EQ(refused.err, sameFile);
    }
  }
  EXPECT_EQ(readFile(input), readFile(SURFMEND_EXAMPLES "/bracket.igs"));
}

// The standard streams reached through links of the test's own (as
// /dev/stdout is one), so that a faulty build harms no file of the system.
TEST(CliTest, OutputThatIsTheStandardOutputOrErrorIsRefused) {
  if (!onPosixSystem() || !std::filesystem::exists("/proc/self/fd")) {
    GTEST_SKIP() << "the standard streams' links need /proc";
  }
  const std::string input = kData + "/n1_zero_pto_set.igs";
  const std::string target = tempPath(".target");
  const std::string status = tempPath(".status");
  const std::string toOutput = tempPath(".stdout-link");
  const std::string toError = tempPath(".stderr-link");
  std::filesystem::remove(toOutput);
  std::filesystem::remove(toError);
  std::filesystem::create_symlink("/proc/self/fd/1", toOutput);
  std::filesystem::create_symlink("/proc/self/fd/2", toError);
  const std::string before = "earlier contents\n";
  const std::string run = shellQuoted(kBinary) + " " + shellQuoted(input);
  struct Case {
    const char* what;
    std::string command;  // Leaves the tool's status in `status`.
    std::string outfile;
  };
  const Case cases[] = {
      {"standard output, a regular file",
       run + " " + shellQuoted(toOutput) + " >>" + shellQuoted(target) +
           "; echo $? >" + shellQuoted(status),
       toOutput},
      {"standard error, a regular file",
       run + " " + shellQuoted(toError) + " 2>>" + shellQuoted(target) +
           "; echo $? >" + shellQuoted(status),
       toError},
      {"standard output, a pipe",
       "{ " + run + " " + shellQuoted(toOutput) + "; echo $? >" +
           shellQuoted(status) + "; } | cat >>" + shellQuoted(target),
       toOutput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(target, before);
    const CliResult result = runCommand(c.command);
    EXPECT_EQ(readFile(status), "1\n");
    const std::string message =
        "Unable to open file " + c.outfile + " for output.\n";
    // Nothing is truncated or written: the banner and the message only.
    if (c.outfile == toError) {
      EXPECT_EQ(readFile(target), before + banner() + message);
    } else {
      EXPECT_EQ(result.err, banner() + message);
      EXPECT_EQ(readFile(target), before);
    }
  }
  // Without that check, as in a faulty build, a link into /proc is still
  // never replaced: the output is written where the link leads.
  const std::string unchecked = tempPath(".unchecked-stdout");
  const std::string err = tempPath(".unchecked-stderr");
  EXPECT_EQ(
      runProcess({SURFMEND_SEAMED_BINARY, input, toOutput}, unchecked, err,
                 {.environment = {{"SURFMEND_SKIP_STREAM_CHECK", "1"}}}),
      0);
  EXPECT_TRUE(std::filesystem::is_symlink(toOutput));
  EXPECT_EQ(std::filesystem::read_symlink(toOutput), "/proc/self/fd/1");
  // A character device is no exchange file: asking whether a file needs a
  // repair this way stays allowed.
  const std::string probeErr = tempPath(".probe-stderr");
  EXPECT_EQ(testing_support::runProcess({kBinary, input, "/dev/null"},
                                        "/dev/null", probeErr),
            0);
  EXPECT_EQ(readFile(probeErr), banner());
}

TEST(CliTest, OutputThatIsTheStandardOutputFileIsRefused) {
  // The same file as the standard output, as "> out.igs" would make it.
  const std::string target = tempPath(".target");
  const std::string err = tempPath(".stderr");
  const int status = runProcess(
      {kBinary, kData + "/n1_zero_pto_set.igs", target}, target, err);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(inTextForm(readFile(err), "standard error"),
            banner() + "Unable to open file " + target + " for output.\n");
  EXPECT_EQ(readFile(target), "");
}

TEST(CliTest, ReadingStopsAtTheLineThatEndsIt) {
  // Each of these would read without end if the tail after the last line
  // read were skipped: the tool is stopped after 60 seconds at the most.
  const std::string sparse = tempPath(".sparse.igs");
  writeFile(sparse, readFile(SURFMEND_EXAMPLES "/bracket.igs"));
  std::filesystem::resize_file(
      sparse, std::filesystem::file_size(sparse) + (std::uintmax_t{2} << 30));
  const std::string delimiterProblem =
      "Error -- problem with global parameters -- assuming default "
      "delimiters.\n";
  // Looked at for a megabyte at the most: what lies further is taken for
  // a line.
  const std::string lineOneNotRead =
      "Error, line 1 does not continue the file's sections.\n";
  const std::string output = tempPath(".out.igs");
  const std::tuple<const char*, std::string, int, std::string, std::string>
      cases[] = {
          {"an endless run of NULs", "/dev/zero", 1,
           banner() + delimiterProblem + lineOneNotRead,
           "\nReading input IGES file.\n"},
          {"an endless run of line ends", "/dev/stdin", 1,
           banner() + delimiterProblem + lineOneNotRead,
           "\nReading input IGES file.\n"},
          {"a 2 GB sparse tail after the Terminate line", sparse, 0, banner(),
           "\nReading input IGES file.\n"
           "\nProcessing IGES entities.\n"
           " *** Fixed 144 at DE 31\n"
           "\nWriting output IGES file.\n"},
      };
  for (const auto& [what, infile, status, err, out] : cases) {
    SCOPED_TRACE(what);
    if (infile != sparse && !onPosixSystem()) continue;  // Devices, pipes.
    const CliResult result =
        infile == "/dev/stdin"
            ? runCommand("yes '' | timeout 60 " + shellQuoted(kBinary) +
                         " /dev/stdin " + shellQuoted(output))
        : infile == sparse ? runSurfmend({infile, output})
                           : testing_support::runProgram(
                                 {"timeout", "60", kBinary, infile, output});
    EXPECT_EQ(result.exitStatus, status);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.out, out);
  }
  EXPECT_EQ(readOutput(output), readFile(kData + "/bracket.expected.igs"));
}

// The bracket's lines (S 1-2, G 3-5, D 6-37, P 38-63, T 64) with `change`
// made to them, joined by `lineEnd`.
std::string damagedBracket(
    const std::function<void(std::vector<std::string>&)>& change,
    const std::string& lineEnd = "\n") {
  std::vector<std::string> lines;
  const std::string text = readFile(SURFMEND_EXAMPLES "/bracket.igs");
  for (std::size_t at = 0, end = 0;
       (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  change(lines);
  std::string joined;
  for (const std::string& line : lines) joined += line + lineEnd;
  return joined;
}

// Damage is announced where reading ends, once, after everything reading
// itself says. A file that merely ends early gives all it holds: the run
// goes on with what was read. A damaged line with lines after it ends the
// run, as a file written without those lines would pass for the model.
TEST(CliTest, DamageIsAnnouncedWhereReadingEnds) {
  const auto letter = [](std::size_t number, char c) {
    return [number, c](std::vector<std::string>& lines) {
      lines[number - 1][72] = c;
    };
  };
  const auto cut = [](std::size_t keep) {
    return [keep](std::vector<std::string>& lines) { lines.resize(keep); };
  };
  const std::string cutShort =
      "Warning, the file ends without a Terminate line; it may have been cut "
      "short.\n";
  const auto notRead = [](long number) {
    return "Warning, line " + std::to_string(number) +
           " does not continue the file's sections; it and the lines after it "
           "are not read.\n";
  };
  const auto broken = [](long number) {
    return "Error, line " + std::to_string(number) +
           " does not continue the file's sections.\n";
  };
  const struct {
    const char* what;
    std::string text;
    // On standard error once, after what reading says; "" for none.
    std::string warning;
  } cases[] = {
      {"a wrong letter in S", damagedBracket(letter(2, 'X')), broken(2)},
      {"a wrong letter in G", damagedBracket(letter(4, 'X')), broken(4)},
      {"a wrong letter in D", damagedBracket(letter(20, 'X')), broken(20)},
      {"a wrong letter in P", damagedBracket(letter(50, 'X')), broken(50)},
      {"a lower-case letter", damagedBracket(letter(20, 'd')), broken(20)},
      {"no letter", damagedBracket([](auto& lines) { lines[44].resize(72); }),
       broken(45)},
      // Its entries declare parameter lines that the file lacks.
      {"cut inside D", damagedBracket(cut(21)),
       cutShort + "Error, DE 1 declares 2 parameter lines; the file has 0.\n"},
      {"cut inside P", damagedBracket(cut(50)), cutShort},
      {"an empty file", "", cutShort},
      {"random bytes", std::string("\x8f\x01zq\xff\x10", 6), notRead(1)},
      {"random bytes on two lines", std::string("\x8f\x01z\nq\xff\x10", 7),
       broken(1)},
      {"a last line cut short",
       damagedBracket([](auto& lines) { lines.back().resize(40); }),
       notRead(64)},
      {"lines after T",
       damagedBracket([](auto& lines) { lines.push_back("trailing junk"); }),
       ""},
      {"CR LF line ends", damagedBracket(letter(50, 'X'), "\r\n"), broken(50)},
      {"CR line ends", damagedBracket(letter(50, 'X'), "\r"), broken(50)},
      {"blank lines before it", damagedBracket([](auto& lines) {
         lines.insert(lines.begin() + 40, 3, "");
         lines[52][72] = 'X';
       }),
       broken(53)},
      {"an 85-character line",
       damagedBracket([](auto& lines) { lines[39] += "12345"; }), broken(40)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = tempPath(".damaged.igs");
    const std::string output = tempPath(".damaged.out.igs");
    std::filesystem::remove(output);
    writeFile(input, c.text);
    const CliResult result = runSurfmend({input, output});
    const bool ends = c.warning.find("Error") != std::string::npos;
    EXPECT_EQ(result.exitStatus, ends ? 1 : 0);
    if (ends) {
      EXPECT_TRUE(result.err.ends_with(c.warning)) << result.err;
    }
    ASSERT_TRUE(result.err.starts_with(banner()));
    const std::string said = result.err.substr(banner().size());
    if (c.warning.empty()) {
      EXPECT_EQ(said.find("Warning, "), std::string::npos) << said;
    } else {
      const std::size_t at = said.find(c.warning);
      EXPECT_NE(at, std::string::npos) << said;
      EXPECT_EQ(at, said.rfind(c.warning)) << said;
      EXPECT_EQ(said.find("does not continue"),
                said.rfind("does not continue"));
    }
    const CliResult scan = testing_support::runScan({"--json", input});
    // Its last message, as the report gives each, without the line end.
    const std::vector<std::string> messages = linesOf(c.warning);
    const std::string lastMessage = messages.empty() ? "" : messages.back();
    if (!lastMessage.empty()) {
      EXPECT_NE(scan.out.find("\"" + lastMessage + "\""), std::string::npos)
          << scan.out;
    }
  }
}

TEST(CliTest, ReadingMessagesGoToStandardOutputBeforeTheReadError) {
  const std::string directory = tempPath(".dir");
  std::filesystem::create_directories(directory);
  const CliResult result = runSurfmend({directory, tempPath(".out.igs")});
  EXPECT_EQ(result.out, "\nReading input IGES file.\n");
}

TEST(CliTest, OddDirectoryLineCountEndsTheRun) {
  std::string text = sound();
  // Drop the last D line.
  const std::size_t last = text.find("D      4\n");
  text.erase(text.rfind('\n', last) + 1, 81);
  const std::string input = tempPath(".in.igs");
  const std::string output = tempPath(".out.igs");
  writeFile(input, text);
  writeFile(output, kPreviousOutput);
  const CliResult result = runSurfmend({input, output});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "\nReading input IGES file.\n");
  EXPECT_EQ(result.err, banner() + "Error, incomplete DE section\n");
  EXPECT_EQ(readFile(output), kPreviousOutput);
}

TEST(CliTest, WarningsGoToStandardErrorAndTheRunGoesOn) {
  std::string text =
      igesText({}, kGlobal,
               {{.type = 144, .parameters = "126,1,0,0,7;"},
                {.type = 144, .parameters = "144,1,0,2000000000,7;"}});
  text.replace(text.find("     144       0       0"), 8, "     142");
  const std::string input = tempPath(".in.igs");
  const std::string output = tempPath(".out.igs");
  writeFile(input, text);
  const CliResult result = runSurfmend({input, output});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out,
            "\nReading input IGES file.\n"
            "\nProcessing IGES entities.\n"
            " *** Fixed 144 at DE 1\n"
            "\nWriting output IGES file.\n");
  // The writer checks every entry's type again: the repaired entry starts
  // with 144 now, the unrepaired one still does.
  EXPECT_EQ(result.err,
            banner() + "Types don't match @DE = 1.\n" +
                "Type Mismatch between DE & PD @DE=1\n" +
                "Warning, 144 at DE 3 has more pointers than its data can "
                "hold; left unchanged.\n");
  EXPECT_NE(readOutput(output), "");
}

TEST(CliTest, ClosedStandardStreamsNeverWriteIntoTheOutput) {
  if (!onPosixSystem())
    GTEST_SKIP() << "closing a standard stream needs a POSIX shell";
  const std::string expected =
      readFile(kData + "/n1_zero_pto_set.expected.igs");
  std::string odd = readFile(kData + "/n1_zero_pto_set.igs");
  odd.resize(odd.find("D      2\n"));  // Cut inside the first entry.
  const std::string oddInput = tempPath(".odd.igs");
  writeFile(oddInput, odd);
  const std::tuple<const char*, std::string, std::string> cases[] = {
      {"stdout closed, repair", kData + "/n1_zero_pto_set.igs", ">&-"},
      {"stderr closed, repair", kData + "/n1_zero_pto_set.igs", "2>&-"},
      {"stdout closed, fatal", oddInput, ">&-"},
      {"stderr closed, fatal", oddInput, "2>&-"},
      {"stdin closed", kData + "/n1_zero_pto_set.igs", "<&-"},
  };
  for (const auto& [what, input, redirection] : cases) {
    SCOPED_TRACE(what);
    const std::string output = tempPath(".out.igs");
    writeFile(output, kPreviousOutput);
    // The last redirection wins: the stream named starts closed.
    const CliResult result = runCommand(
        shellQuoted(kBinary) + " " + shellQuoted(input) + " " +
        shellQuoted(output) + " >/dev/null 2>/dev/null " + redirection);
    const bool fatal = input == oddInput;
    EXPECT_EQ(result.exitStatus, fatal ? 1 : 0);
    EXPECT_EQ(fatal ? readFile(output) : readOutput(output),
              fatal ? kPreviousOutput : expected);
  }
}

TEST(CliTest, FullOutputDeviceIsNeverReportedAsSuccess) {
  if (!fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const CliResult repaired =
      runSurfmend({kData + "/n1_zero_pto_set.igs", "/dev/full"});
  EXPECT_EQ(repaired.exitStatus, 1);
  EXPECT_EQ(repaired.out, readFile(kData + "/n1_zero_pto_set.stdout"));
  EXPECT_EQ(repaired.err, banner() + "Unable to write file /dev/full.\n");

  const std::string input = tempPath(".in.igs");
  writeFile(input, sound());
  const CliResult nothing = runSurfmend({input, "/dev/full"});
  EXPECT_EQ(nothing.exitStatus, 0);
  EXPECT_EQ(nothing.out, kNoFixRun);
}

TEST(CliTest, UnusableTemporaryStorageEndsTheRun) {
  // A folder that exists but takes no file: /proc, which Wine shows as
  // Z:\proc. On Windows the scratch folder follows TMP and TEMP.
  ProcessOptions options;
  if (onPosixSystem()) {
    options.environment = {{"TMPDIR", "/proc"}};
  } else if (std::filesystem::is_directory("Z:/proc/self")) {
    options.environment = {{"TMP", "Z:\\proc"}, {"TEMP", "Z:\\proc"}};
  } else {
    GTEST_SKIP() << "needs a folder that takes no file (Wine's view of /proc)";
  }
  const std::string output = tempPath(".out.igs");
  writeFile(output, kPreviousOutput);
  const CliResult result =
      runSurfmend({kData + "/n1_zero_pto_set.igs", output}, options);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "\nReading input IGES file.\n");
  EXPECT_EQ(result.err, banner() + "Error, unable to use temporary storage.\n");
  EXPECT_EQ(readFile(output), kPreviousOutput);
}

// A scratch folder that names no folder (TMPDIR, or TMP and TEMP on
// Windows) gives way to the system's own: /tmp, or the user's TEMP.
TEST(CliTest, TemporaryFolderThatIsNoFolderFallsBack) {
  const std::string missing = tempPath(".missing-folder");
  const std::string notAFolder = tempPath(".not-a-folder");
  writeFile(notAFolder, "a file\n");
  for (const std::string& folder : {missing, notAFolder}) {
    SCOPED_TRACE(folder);
    ProcessOptions options;
    if (onPosixSystem()) {
      options.environment = {{"TMPDIR", folder}};
    } else {
      options.environment = {{"TMP", folder}, {"TEMP", folder}};
    }
    const std::string output = tempPath(".out.igs");
    const CliResult result =
        runSurfmend({kData + "/n1_zero_pto_set.igs", output}, options);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(readOutput(output),
              readFile(kData + "/n1_zero_pto_set.expected.igs"));
  }
}

}  // namespace
}  // namespace surfmend
