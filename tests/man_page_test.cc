// The manual page renders without warnings and documents every message the
// tool prints.

#include <cstdio>
#include <memory>
#include <string>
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
      ++i;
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

// Every message of the tool, piece by piece, and every section.
void expectEveryMessageAndSection(const std::string& page) {
  namespace m = messages;
  const std::string all[] = {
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
      m::kScratchFailure,
      m::kOutOfMemory,
      m::kIncompleteDirectory,
      m::kTypesDontMatch,
      m::kTypeMismatch,
      std::string(m::kDelimiterProblem) + m::kAssumingDefaultDelimiters,
      m::kCountsExceedData,
      m::kParameterLinesMissing,
  };
  for (const std::string& message : all) {
    for (const std::string& piece : fixedPieces(message)) {
      EXPECT_NE(page.find(piece), std::string::npos)
          << "not in the manual page: \"" << piece << "\"";
    }
  }
  for (const char* section :
       {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "DIAGNOSTICS",
        "ENVIRONMENT", "FILES", "EXAMPLES", "LIMITS", "SEE ALSO"}) {
    EXPECT_NE(page.find(section), std::string::npos) << section;
  }
}

// Both forms of the page: the one of POSIX systems and the one that ships
// with surfmend.exe.
TEST(ManPageTest, RendersWithoutWarningsAndDocumentsEveryMessage) {
  for (const bool forWindows : {false, true}) {
    SCOPED_TRACE(forWindows ? "the Windows page" : "the POSIX page");
    const std::string rendered = tempPath(".txt");
    const std::string warnings = tempPath(".warnings");
    if (!testing_support::renderManPage(rendered, warnings, forWindows)) {
      GTEST_SKIP() << "man is not installed: manual page check skipped";
    }
    EXPECT_EQ(readFile(warnings), "");
    expectEveryMessageAndSection(folded(readFile(rendered)));
  }
}

// surfmend-scan's page: its own messages, the text lines, every JSON field
// and the statuses.
TEST(ManPageTest, ScanPageDocumentsItsMessagesAndFields) {
  namespace m = messages;
  for (const bool forWindows : {false, true}) {
    SCOPED_TRACE(forWindows ? "the Windows page" : "the POSIX page");
    const std::string rendered = tempPath(".txt");
    const std::string warnings = tempPath(".warnings");
    if (!testing_support::renderScanManPage(rendered, warnings, forWindows)) {
      GTEST_SKIP() << "man is not installed: manual page check skipped";
    }
    EXPECT_EQ(readFile(warnings), "");
    const std::string page = folded(readFile(rendered));
    const std::string texts[] = {
        m::kCannotReadFolder,
        m::kCannotStartWorker,
        m::kWorkerExited,
        m::kWorkerSignalled,
        m::kUnknownOption,
        m::kBadJobs,
        m::kNoPath,
        m::kUsage,
        m::kCannotWriteReport,
        m::kScanOutOfMemory,
        kCountsExceedDataReason,
        "repair needed: ",
        " trimmed surfaces (DE ",
        ": sound: ",
        ": error: ",
        " left unchanged (DE ",
        " more warnings not listed)",
    };
    for (const std::string& text : texts) {
      for (const std::string& piece : fixedPieces(text)) {
        EXPECT_NE(page.find(piece), std::string::npos)
            << "not in the manual page: \"" << piece << "\"";
      }
    }
    for (const char* field :
         {"file", "result", "entities", "trimmed_surfaces", "repairs",
          "left_unchanged", "warnings", "warnings_omitted", "error", "\"de\"",
          "\"pto\"", "\"reason\"", "repair-needed", "sound"}) {
      EXPECT_NE(page.find(field), std::string::npos) << field;
    }
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "OUTPUT", "EXIT STATUS",
          "DIAGNOSTICS", "ENVIRONMENT", "EXAMPLES", "LIMITS", "SEE ALSO"}) {
      EXPECT_NE(page.find(section), std::string::npos) << section;
    }
  }
}

}  // namespace
}  // namespace surfmend
