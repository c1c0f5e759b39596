// Parameter lines served from the input where they lie, through a map or
// by positioned reads, give what spooling them gives, byte for byte,
// whatever the input's lines look like; and an input that changes during
// the run ends it with an error, the output's name untouched.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/corpus_support.h"
#include "support/test_support.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace surfmend {
namespace {

using testing_support::CliResult;
using testing_support::kPreviousOutput;
using testing_support::linesOf;
using testing_support::ProcessOptions;
using testing_support::readFile;
using testing_support::runSurfmend;
using testing_support::tempPath;
using testing_support::writeFile;

const ProcessOptions kSpooled{
    .environment = {{"SURFMEND_SPOOL_PARAMETERS", "1"}}};
const ProcessOptions kReadWithoutMap{.environment = {{"SURFMEND_NO_MAP", "1"}}};

struct RunResult {
  CliResult result;
  std::string output;
};

// Runs surfmend on `input` into a new output, or over one that holds
// `previous`.
RunResult runOn(const std::string& input, const ProcessOptions& options = {},
                const std::string& previous = {}) {
  const std::string output = tempPath(".out.igs");
  std::filesystem::remove(output);
  if (!previous.empty()) writeFile(output, previous);
  RunResult run{runSurfmend({input, output}, options), {}};
  if (std::filesystem::exists(output)) run.output = readFile(output);
  return run;
}

void expectSameEveryWay(const std::string& input,
                        const std::string& previous = {}) {
  const RunResult spooled = runOn(input, kSpooled, previous);
  for (const auto& [route, options] :
       {std::pair{"mapped", ProcessOptions{}},
        std::pair{"positioned reads", kReadWithoutMap}}) {
    SCOPED_TRACE(route);
    const RunResult served = runOn(input, options, previous);
    EXPECT_EQ(served.result.exitStatus, spooled.result.exitStatus);
    EXPECT_EQ(served.result.out, spooled.result.out);
    EXPECT_EQ(served.result.err, spooled.result.err);
    EXPECT_TRUE(served.output == spooled.output) << "the outputs differ";
  }
}

// The lines joined again, line `broken` (counted among the P lines, from
// 0; negative from the last) changed by `change`.
template <typename Change>
std::string withParameterLine(const std::string& text, int broken,
                              Change change) {
  const std::vector<std::string> lines = linesOf(text);
  std::vector<std::size_t> parameters;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].size() > 72 && lines[i][72] == 'P') parameters.push_back(i);
  }
  const std::size_t chosen =
      parameters[broken >= 0
                     ? static_cast<std::size_t>(broken)
                     : parameters.size() - static_cast<std::size_t>(-broken)];
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i] + "\n";
    if (i == chosen) change(line);
    joined += line;
  }
  return joined;
}

std::string crlf(const std::string& text) {
  std::string converted;
  for (const char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

// Inputs whose parameter lines break the one stride somewhere, or keep it
// in a form of their own: each run served as far as it goes and spooled
// from there, which must not show.
TEST(ParameterLinesTest, EveryFormOfLineGivesWhatSpoolingGives) {
  const std::string defective = readFile(SURFMEND_EXAMPLES "/bracket.igs");
  const auto shortened = [](std::string& line) { line.erase(79, 1); };
  const auto crEnded = [](std::string& line) { line.insert(80, "\r"); };
  const auto blankAfter = [](std::string& line) { line += "\n\n"; };
  const auto nul = [](std::string& line) { line[10] = '\0'; };
  const auto longer = [](std::string& line) { line.insert(80, "X"); };
  const std::vector<std::pair<const char*, std::string>> inputs = {
      {"as written", defective},
      {"CR LF", crlf(defective)},
      {"short first line", withParameterLine(defective, 0, shortened)},
      {"short middle line", withParameterLine(defective, 5, shortened)},
      {"short last line", withParameterLine(defective, -1, shortened)},
      {"CR LF in the middle", withParameterLine(defective, 5, crEnded)},
      {"blank lines after the first",
       withParameterLine(defective, 0, blankAfter)},
      {"blank lines before the end",
       withParameterLine(defective, -1, blankAfter)},
      {"a NUL in a line", withParameterLine(defective, 3, nul)},
      {"an 81st column", withParameterLine(defective, 4, longer)},
      {"no line end at the end", defective.substr(0, defective.size() - 1)},
      {"cut in its parameter lines",
       defective.substr(0, defective.find("P      7\n") + 9)},
      {"cut after a whole parameter line, before its line end",
       defective.substr(0, defective.find("P      7\n") + 8)},
  };
  for (const auto& [what, text] : inputs) {
    SCOPED_TRACE(what);
    const std::string input = tempPath(".input.igs");
    writeFile(input, text);
    expectSameEveryWay(input);
  }
  for (const char* fixture : {SURFMEND_TEST_DATA "/n1_zero_pto_set.igs",
                              SURFMEND_TEST_DATA "/sound_lines_lost.igs",
                              SURFMEND_TEST_DATA "/bracket.expected.igs"}) {
    SCOPED_TRACE(fixture);
    expectSameEveryWay(fixture);
  }
}

// Lines whose file looks as if all of them kept one stride, from its
// first parameter line and its last lines, while one in between does not:
// a short line and a long one after it, or a line of another section.
// The mapped run takes its lines unseen and finds out later, in the
// repair, in the write, when it checks the lines nothing read, when its
// held messages grow too many, or before an error; it must then give
// exactly what spooling gives, saying nothing twice.
TEST(ParameterLinesTest, LinesThatOnlyLookUniformGiveWhatSpoolingGives) {
  const auto shortened = [](std::string& line) { line.erase(79, 1); };
  const auto longer = [](std::string& line) { line.insert(80, "X"); };
  const auto ofStart = [](std::string& line) { line[72] = 'S'; };
  const auto shortThenLong = [&](const std::string& text, int line) {
    return withParameterLine(withParameterLine(text, line, shortened), line + 1,
                             longer);
  };
  const std::string defective = readFile(SURFMEND_EXAMPLES "/bracket.igs");
  const std::string sound =
      readFile(SURFMEND_TEST_DATA "/bracket.expected.igs");
  // Thousands of warnings in the write: more than the run holds back.
  const std::string warnings = testing_support::inputWithLateWarnings();
  const std::vector<std::pair<const char*, std::string>> inputs = {
      {"to repair", shortThenLong(defective, 5)},
      {"to repair, a Start line", withParameterLine(defective, 5, ofStart)},
      {"sound", shortThenLong(sound, 5)},
      {"sound, a Start line", withParameterLine(sound, 5, ofStart)},
      {"many warnings", warnings},
      {"many warnings, late", shortThenLong(warnings, -4)},
      {"many warnings, early", shortThenLong(warnings, 2)},
  };
  for (const auto& [what, text] : inputs) {
    for (const std::string& previous :
         {std::string(), std::string(kPreviousOutput)}) {
      SCOPED_TRACE(std::string(what) +
                   (previous.empty() ? "" : ", over an output with data"));
      const std::string input = tempPath(".input.igs");
      writeFile(input, text);
      expectSameEveryWay(input, previous);
    }
  }
}

// Every run of bytes that may stand between two lines, after the first
// parameter line, a middle one and the one before the last, in a file of
// LF and one of CR LF lines: whether the stride holds or breaks there, the
// lines read the same both ways.
TEST(ParameterLinesTest, EveryLineEndBetweenLinesGivesWhatSpoolingGives) {
  const std::string lf = readFile(SURFMEND_EXAMPLES "/bracket.igs");
  const std::string separators[] = {"",
                                    std::string(1, '\0'),
                                    std::string("\0\n", 2),
                                    std::string(2, '\0'),
                                    "\r",
                                    "\n\n",
                                    "\r\r",
                                    std::string("\n\0", 2),
                                    "\r\n\r\n",
                                    "\n\r"};
  for (const std::string& base : {lf, crlf(lf)}) {
    for (const int line : {0, 5, -2}) {
      for (const std::string& separator : separators) {
        SCOPED_TRACE(testing::Message()
                     << (base == lf ? "LF" : "CR LF") << ", line " << line
                     << ", " << testing::PrintToString(separator));
        const auto ended = [&separator](std::string& text) {
          text.replace(80, std::string::npos, separator);
        };
        const std::string input = tempPath(".input.igs");
        writeFile(input, withParameterLine(base, line, ended));
        expectSameEveryWay(input);
      }
    }
  }
}

TEST(ParameterLinesTest, CorpusFilesAndTheirDefectiveCopiesAgree) {
  const std::vector<std::string> files = testing_support::corpusFiles();
  if (files.empty()) {
    GTEST_SKIP() << "../shared/corpus is absent: corpus comparison skipped";
  }
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    expectSameEveryWay(path);
    const std::string copy = tempPath(".defective.igs");
    writeFile(copy, testing_support::makeDefective(readFile(path)).text);
    expectSameEveryWay(copy);
  }
}

#if !defined(_WIN32)
// A pipe and a FIFO cannot be read twice: their lines are spooled, with
// the same answer.
TEST(ParameterLinesTest, PipesAndFifosAreSpooled) {
  const std::string input = SURFMEND_EXAMPLES "/bracket.igs";
  const RunResult expected = runOn(input);
  const std::string output = tempPath(".piped.igs");
  const CliResult piped = testing_support::runCommand(
      "cat " + testing_support::shellQuoted(input) + " | " +
      testing_support::shellQuoted(SURFMEND_BINARY) + " /dev/stdin " +
      testing_support::shellQuoted(output));
  EXPECT_EQ(piped.exitStatus, 0) << piped.err;
  EXPECT_EQ(readFile(output), expected.output);

  // The writer and the run in one shell: no thread of the test's own is
  // blocked in open() while it starts a process (emulators deadlock so).
  const std::string fifo = tempPath(".fifo");
  const std::string fromFifo = tempPath(".from-fifo.igs");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const CliResult fifoRun = testing_support::runCommand(
      "cat " + testing_support::shellQuoted(input) + " > " +
      testing_support::shellQuoted(fifo) + " & " +
      testing_support::shellQuoted(SURFMEND_BINARY) + " " +
      testing_support::shellQuoted(fifo) + " " +
      testing_support::shellQuoted(fromFifo) +
      "; status=$?; wait; exit $status");
  EXPECT_EQ(fifoRun.exitStatus, 0) << fifoRun.err;
  EXPECT_EQ(readFile(fromFifo), expected.output);
}

void expectChangesCaught(const std::string& original);

// The run is held as it meets the Start, Global and Directory sections, or
// before it writes; the input changes; the run goes on. Appended to, cut
// short, or written again with the same bytes, on every route the lines
// can take (served from the input, spooled, and spooled because the output
// is written in place): the run ends with the error, and the output is as
// it was.
TEST(ParameterLinesTest, AnInputChangedDuringTheRunIsAnError) {
  for (const bool crlfLines : {false, true}) {
    SCOPED_TRACE(crlfLines ? "CR LF" : "LF");
    const std::string bracket = readFile(SURFMEND_EXAMPLES "/bracket.igs");
    expectChangesCaught(crlfLines ? crlf(bracket) : bracket);
  }
}

void expectChangesCaught(const std::string& original) {
  const std::vector<std::pair<const char*, std::string>> changes = {
      {"appended to", original + original.substr(0, 81)},
      {"truncated", original.substr(0, original.size() / 2)},
      {"rewritten", original},
  };
  enum class Route { kServed, kWithoutMap, kAllSpooled, kOutputInPlace };
  const std::pair<Route, const char*> routes[] = {
      {Route::kServed, "served"},
      {Route::kWithoutMap, "served by positioned reads"},
      {Route::kAllSpooled, "spooled"},
      {Route::kOutputInPlace, "in place"},
  };
  for (const char* moment : {"start", "global", "directory", "write"}) {
    for (const auto& [what, changed] : changes) {
      for (const auto& [route, routeName] : routes) {
        SCOPED_TRACE(std::string(moment) + ", " + what + ", " + routeName);
        const std::string input = tempPath(".changing.igs");
        const std::string output = tempPath(".changing.out.igs");
        const std::string secondLink = tempPath(".changing.link.igs");
        writeFile(input, original);
        std::filesystem::remove(output);
        std::filesystem::remove(secondLink);
        writeFile(output, kPreviousOutput);
        // A second link keeps the output from being replaced.
        if (route == Route::kOutputInPlace) {
          std::filesystem::create_hard_link(output, secondLink);
        }
        const std::string hold = tempPath(".hold");
        std::filesystem::remove(hold);
        ASSERT_EQ(mkfifo(hold.c_str(), 0600), 0);
        const std::string changedFile = tempPath(".changed.igs");
        writeFile(changedFile, changed);
        // The run waits at the FIFO; the shell's open of it returns once
        // the run holds it, and its close lets the run go on. The input is
        // rewritten in place in between, as an editor saving over it would.
        const auto q = testing_support::shellQuoted;
        const CliResult result = testing_support::runCommand(
            "SURFMEND_HOLD=" + std::string(moment) + ":" + q(hold) +
            (route == Route::kAllSpooled   ? " SURFMEND_SPOOL_PARAMETERS=1 "
             : route == Route::kWithoutMap ? " SURFMEND_NO_MAP=1 "
                                           : " ") +
            q(SURFMEND_SEAMED_BINARY) + " " + q(input) + " " + q(output) +
            " >/dev/null & exec 3>" + q(hold) + "; cat " + q(changedFile) +
            " > " + q(input) + "; exec 3>&-; wait $!");
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_TRUE(result.err.ends_with(
            "\nError, the input changed while it was read.\n"))
            << result.err;
        EXPECT_EQ(readFile(output), kPreviousOutput);
      }
    }
  }
}
#endif

}  // namespace
}  // namespace surfmend
