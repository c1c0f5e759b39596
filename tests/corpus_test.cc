// Round trips over real exchange files written by other systems, and over
// defective copies of them made here (the corpus itself has no defect).

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entities/trimmed_surface.h"
#include "iges/iges_file.h"
#include "support/test_support.h"

namespace surfmend {
namespace {

using testing_support::CliResult;
using testing_support::corpusDirectory;
using testing_support::loadText;
using testing_support::readFile;
using testing_support::regionText;
using testing_support::runSurfmend;
using testing_support::tempPath;
using testing_support::writeFile;

std::vector<std::string> corpusFiles() {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(corpusDirectory(), error)) {
    const std::string name = entry.path().filename();
    if (name.ends_with(".igs") || name.ends_with(".iges") ||
        name.ends_with(".IGS")) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::unique_ptr<IgesFile> loadQuietly(const std::string& text) {
  auto file = std::make_unique<IgesFile>();
  testing::internal::CaptureStderr();
  loadText(*file, text);
  testing::internal::GetCapturedStderr();
  return file;
}

// The physical lines of a file as the tool splits them: at CR, LF or CRLF,
// and every 80 characters of a longer run. Returns each line's offset.
std::vector<std::size_t> lineOffsets(const std::string& text,
                                     std::vector<std::string>& lines) {
  std::vector<std::size_t> offsets;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    for (std::size_t piece = at; piece < end; piece += 80) {
      offsets.push_back(piece);
      lines.push_back(text.substr(piece, std::min<std::size_t>(80, end - piece)));
    }
    at = text.find_first_not_of("\r\n", end);
    if (at == std::string::npos) break;
  }
  return offsets;
}

struct DefectiveCopy {
  std::string text;
  std::vector<int> flipped;  // Sequence numbers whose N1 became 0.
};

// Turns N1 from 1 to 0, in place, on every other correct type-144 whose N1
// stands on its first parameter line.
DefectiveCopy makeDefective(const std::string& original) {
  DefectiveCopy copy{original, {}};
  const auto file = loadQuietly(original);
  std::vector<std::string> lines;
  const std::vector<std::size_t> offsets = lineOffsets(original, lines);
  std::vector<std::size_t> parameterLines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].size() > 72 && lines[i][72] == 'P') parameterLines.push_back(i);
  }
  DirectoryEntry entry;
  int correct = 0;
  file->rewindEntries();
  for (int s = file->nextEntry(); s != 0; s = file->nextEntry()) {
    file->readEntry(s, entry);
    if (entry.entityType != 144 || entry.parameterPointer < 1 ||
        static_cast<std::size_t>(entry.parameterPointer) > parameterLines.size()) {
      continue;
    }
    const std::size_t lineIndex =
        parameterLines[static_cast<std::size_t>(entry.parameterPointer - 1)];
    const std::string& text = lines[lineIndex];
    // N1 lies between the second and third delimiters.
    std::size_t position = 0;
    for (int delimiters = 0; delimiters < 2 && position != std::string::npos;
         ++delimiters) {
      position = text.find(file->paramDelimiter(), position);
      if (position != std::string::npos) ++position;
    }
    if (position == std::string::npos || position >= 64) continue;
    const std::size_t end = text.find(file->paramDelimiter(), position);
    if (end == std::string::npos || end > 64) continue;
    const std::string flag = text.substr(position, end - position);
    const std::size_t one = flag.find('1');
    if (flag.find_first_not_of(" 1") != std::string::npos || one == std::string::npos ||
        flag.find('1', one + 1) != std::string::npos) {
      continue;
    }
    if (correct++ % 2 != 0) continue;
    copy.text[offsets[lineIndex] + position + one] = '0';
    copy.flipped.push_back(s);
  }
  return copy;
}

void expectEightyColumnLinesAndTerminateCounts(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < output.size()) {
    const std::size_t end = output.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "the last line has no newline";
    lines.push_back(output.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_FALSE(lines.empty());
  long counts[4] = {0, 0, 0, 0};
  const std::string letters = "SGDP";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].size(), 80U) << "line " << i + 1;
    const std::size_t section = letters.find(lines[i][72]);
    if (section != std::string::npos) ++counts[section];
  }
  const std::string& terminate = lines.back();
  EXPECT_EQ(terminate[72], 'T');
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(terminate[8 * i], letters[i]);
    EXPECT_EQ(std::stol(terminate.substr(8 * i + 1, 7)), counts[i]) << letters[i];
  }
}

// Every entity keeps its directory fields but the pointer, and its
// parameter text; a repaired one changes only PTO.
void expectEntitiesPreserved(const std::string& input, const std::string& output,
                             const std::vector<int>& repaired) {
  const auto before = loadQuietly(input);
  const auto after = loadQuietly(output);
  ASSERT_EQ(before->lastEntry(), after->lastEntry());
  testing::internal::CaptureStderr();
  DirectoryEntry a;
  DirectoryEntry b;
  before->rewindEntries();
  for (int s = before->nextEntry(); s != 0; s = before->nextEntry()) {
    SCOPED_TRACE("entry " + std::to_string(s));
    before->readEntry(s, a);
    after->readEntry(s, b);
    EXPECT_EQ(a.entityType, b.entityType);
    EXPECT_EQ(a.structure, b.structure);
    EXPECT_EQ(a.lineFont, b.lineFont);
    EXPECT_EQ(a.level, b.level);
    EXPECT_EQ(a.view, b.view);
    EXPECT_EQ(a.transform, b.transform);
    EXPECT_EQ(a.labelDisplay, b.labelDisplay);
    EXPECT_EQ(a.statusNumber(), b.statusNumber());
    EXPECT_EQ(a.lineWeight, b.lineWeight);
    EXPECT_EQ(a.color, b.color);
    EXPECT_EQ(a.form, b.form);
    EXPECT_EQ(a.labelText(), b.labelText());
    EXPECT_EQ(a.subscript, b.subscript);
    if (std::find(repaired.begin(), repaired.end(), s) == repaired.end()) {
      EXPECT_EQ(a.parameterLineCount, b.parameterLineCount);
      // Only what the input held: a region running past the input's data
      // takes whatever the store holds there when the output is written.
      const auto held = static_cast<std::size_t>(before->parameterCapacity(a));
      before->seekParameters(a, false);
      after->seekParameters(b, false);
      EXPECT_EQ(regionText(*before).substr(0, held),
                regionText(*after).substr(0, held));
      continue;
    }
    const TrimmedSurface old(*before, s);
    const TrimmedSurface mended(*after, s);
    EXPECT_EQ(old.outerFlag, 0);
    EXPECT_NE(old.outerBoundary, 0);
    EXPECT_EQ(mended.outerFlag, 0);
    EXPECT_EQ(mended.outerBoundary, 0);
    EXPECT_EQ(old.surface, mended.surface);
    EXPECT_EQ(old.innerCount, mended.innerCount);
    EXPECT_EQ(old.innerBoundaries, mended.innerBoundaries);
    EXPECT_EQ(old.backPointerCount, mended.backPointerCount);
    EXPECT_EQ(old.backPointers, mended.backPointers);
    EXPECT_EQ(old.propertyCount, mended.propertyCount);
    EXPECT_EQ(old.properties, mended.properties);
  }
  testing::internal::GetCapturedStderr();
}

class CorpusTest : public testing::Test {
 protected:
  void SetUp() override {
    files = corpusFiles();
    if (files.empty()) {
      GTEST_SKIP() << "../shared/corpus is absent: corpus round trips skipped";
    }
  }
  std::vector<std::string> files;
};

TEST_F(CorpusTest, SoundFilesNeedNoFix) {
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const std::string output = tempPath(".out.igs");
    const CliResult result = runSurfmend("'" + path + "' " + output);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.out.ends_with("\nNo fix required.\n"));
    EXPECT_EQ(readFile(output), "");
  }
}

TEST_F(CorpusTest, DefectiveCopiesAreRepairedAndRoundTrip) {
  int repairedFiles = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const DefectiveCopy copy = makeDefective(readFile(path));
    if (copy.flipped.empty()) continue;
    ++repairedFiles;
    const std::string input = tempPath(".defective.igs");
    const std::string output = tempPath(".repaired.igs");
    writeFile(input, copy.text);
    const CliResult result = runSurfmend(input + " " + output);
    EXPECT_EQ(result.exitStatus, 0);
    std::string repairLines;
    for (const int s : copy.flipped) {
      repairLines += " *** Fixed 144 at DE " + std::to_string(s) + "\n";
    }
    EXPECT_EQ(result.out, "\nReading input IGES file.\n"
                          "\nProcessing IGES entities.\n" +
                              repairLines + "\nWriting output IGES file.\n");
    const std::string repaired = readFile(output);
    expectEightyColumnLinesAndTerminateCounts(repaired);
    expectEntitiesPreserved(copy.text, repaired, copy.flipped);

    const std::string again = tempPath(".again.igs");
    const CliResult second = runSurfmend(output + " " + again);
    EXPECT_EQ(second.exitStatus, 0);
    EXPECT_TRUE(second.out.ends_with("\nNo fix required.\n"));
  }
  EXPECT_GE(repairedFiles, 10);
}

}  // namespace
}  // namespace surfmend
