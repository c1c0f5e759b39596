// The manual page renders without warnings and documents every message the
// tool prints.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/messages.h"
#include "entities/messages.h"
#include "iges/messages.h"
#include "io/messages.h"
#include "scan/messages.h"
#include "scan/scan_report.h"
#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::readFile;
using testing_support::tempPath;

// Runs of white space become one blank: the page fills and wraps its text.
std::string folded(const std::string& text) {
  std::string result;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (blank && (result.empty() || result.back() == ' ')) continue;
    result += blank ? ' ' : c;
  }
  return result;
}

// The fixed pieces of a message: the text between its conversions.
std::vector<std::string> fixedPieces(const std::string& message) {
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '%' && i + 1 < message.size()) {
      // Flags, width, precision and length, then the conversion.
      ++i;
      while (i + 1 < message.size() &&
             std::string_view("-+ #0123456789.lhzjt").find(message[i]) !=
                 std::string_view::npos) {
        ++i;
      }
      pieces.emplace_back();
      continue;
    }
    pieces.back() += message[i];
  }
  std::vector<std::string> result;
  for (const std::string& piece : pieces) {
    const std::string text = folded(piece);
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    result.push_back(
        text.substr(first, text.find_last_not_of(' ') - first + 1));
  }
  return result;
}

using PageRenderer = bool (*)(const std::string&, const std::string&, bool,
                              int);

// Both forms of a page, the one of POSIX systems and the one that ships
// with the exe: each renders without warnings and holds every message,
// piece by piece, and every word as it stands.
void expectBothFormsHold(PageRenderer render,
                         const std::vector<std::string>& texts,
                         const std::vector<std::string>& words) {
  for (const bool forWindows : {false, true}) {
    SCOPED_TRACE(forWindows ? "the Windows page" : "the POSIX page");
    const std::string rendered = tempPath(".txt");
    const std::string warnings = tempPath(".warnings");
    if (!render(rendered, warnings, forWindows, 1000)) {
      GTEST_SKIP() << "man is not installed: manual page check skipped";
    }
    EXPECT_EQ(readFile(warnings), "");
    const std::string page = folded(readFile(rendered));
    for (const std::string& text : texts) {
      for (const std::string& piece : fixedPieces(text)) {
        EXPECT_NE(page.find(piece), std::string::npos)
            << "not in the manual page: \"" << piece << "\"";
      }
    }
    for (const std::string& word : words) {
      EXPECT_NE(page.find(word), std::string::npos) << word;
    }
  }
}

// Every message of the tool and every section.
TEST(ManPageTest, RendersWithoutWarningsAndDocumentsEveryMessage) {
  namespace m = messages;
  expectBothFormsHold(
      testing_support::renderManPage,
      {
          m::kReading,
          m::kProcessing,
          m::kNoFixRequired,
          m::kWriting,
          m::kFixed,
          m::kUsageHeader,
          m::kUsageLine,
          m::kSameFile,
          m::kCannotOpenOutput,
          m::kCannotOpenInput,
          m::kCannotRead,
          m::kCannotWrite,
          m::kOutputInUse,
          m::kScratchFailure,
          m::kOutOfMemory,
          m::kStartedFromExplorer,
          m::kPressAnyKey,
          m::kIncompleteDirectory,
          m::kTypesDontMatch,
          m::kTypeMismatch,
          std::string(m::kDelimiterProblem) + m::kAssumingDefaultDelimiters,
          m::kCountsExceedData,
          m::kParameterLinesMissing,
          m::kNoTerminateLine,
          m::kSectionsBroken,
          m::kSectionsBrokenMidway,
          m::kDeclaresTooManyLines,
          m::kOutputTooLong,
          m::kInputChanged,
          m::kOutputNotEmpty,
      },
      {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "DIAGNOSTICS",
       "ENVIRONMENT", "FILES", "EXAMPLES", "LIMITS", "SEE ALSO"});
}

// surfmend-scan's page: its own messages, the text lines, every JSON field
// and every section.
TEST(ManPageTest, ScanPageDocumentsItsMessagesAndFields) {
  namespace m = messages;
  expectBothFormsHold(
      testing_support::renderScanManPage,
      {
          m::kCannotReadFolder,
          m::kNotAStoredFile,
          m::kCannotStartWorker,
          m::kWorkerExited,
          m::kWorkerSignalled,
          m::kWorkerEndUnknown,
          m::kUnknownOption,
          m::kBadJobs,
          m::kNoPath,
          m::kUsage,
          m::kCannotWriteReport,
          m::kScanOutOfMemory,
          m::kRepairFolderIsScanned,
          m::kRepairFolderInScanned,
          m::kRepairFolderBeside,
          m::kEarlierCopyRemains,
          ": damaged: ",
          kCountsExceedDataReason,
          "repair needed: ",
          " trimmed surfaces (DE ",
          ": sound: ",
          ": error: ",
          " left unchanged (DE ",
          " more warnings not listed)",
      },
      {"file",        "result",         "entities",    "trimmed_surfaces",
       "repairs",     "left_unchanged", "warnings",    "warnings_omitted",
       "error",       "stale",          "\"de\"",      "\"pto\"",
       "\"reason\"",  "repair-needed",  "sound",       "NAME",
       "SYNOPSIS",    "DESCRIPTION",    "OPTIONS",     "OUTPUT",
       "EXIT STATUS", "DIAGNOSTICS",    "ENVIRONMENT", "EXAMPLES",
       "LIMITS",      "SEE ALSO"});
}

// In a terminal of 80 columns, as man shows them there, no line of either
// page runs past the edge.
TEST(ManPageTest, EveryLineFitsEightyColumns) {
  for (const PageRenderer render :
       {testing_support::renderManPage, testing_support::renderScanManPage}) {
    const std::string rendered = tempPath(".txt");
    const std::string warnings = tempPath(".warnings");
    if (!render(rendered, warnings, false, 80)) {
      GTEST_SKIP() << "man is not installed: manual page check skipped";
    }
    for (const std::string& line :
         testing_support::linesOf(readFile(rendered))) {
      // Columns, not bytes: a UTF-8 character is one of them.
      const auto columns = std::count_if(line.begin(), line.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      });
      EXPECT_LE(columns, 80) << line;
    }
  }
}

}  // namespace
}  // namespace surfmend
