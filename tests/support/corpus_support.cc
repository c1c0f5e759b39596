/*
 * Tests get their IGES input here, along with the outcome a run on that input should give. The
 * reading verdict is worked out from the raw text, and the defect maker asks for it first, so only
 * text expected to read through is loaded. From there two views of one file are combined: the
 * loaded reader supplies the entries and the delimiter, while a separate split of the text
 * supplies byte positions. Edits replace single bytes in a copy, which keeps those positions valid
 * throughout.
 */
#include "support/corpus_support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "iges/iges_file.h"
#include "support/test_support.h"

namespace surfmend::testing_support {

std::vector<std::string> corpusFiles() {
  std::vector<std::string> files;
  std::error_code error;
  // With an error code passed in, a folder that cannot be opened yields an end iterator instead of
  // throwing, so the list comes back empty.
  for (const auto& entry :
       std::filesystem::directory_iterator(corpusDirectory(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".igs") || name.ends_with(".iges") ||
        name.ends_with(".IGS")) {
      files.push_back(entry.path().string());
    }
  }
  // Directory iteration has no specified order; sorting keeps runs comparable.
  std::sort(files.begin(), files.end());
  return files;
}

std::unique_ptr<IgesFile> loadQuietly(const std::string& text) {
  auto file = std::make_unique<IgesFile>();
  // GoogleTest allows one stderr capture at a time, so a caller must not already be capturing when
  // it loads a file.
  testing::internal::CaptureStderr();
  loadText(*file, text);
  testing::internal::GetCapturedStderr();
  return file;
}

namespace {

// The physical lines of a file as the tool splits them: at CR, LF or CRLF,
// and every 80 characters of a longer run. Returns each line's offset.
std::vector<std::size_t> lineOffsets(const std::string& text,
                                     std::vector<std::string>& lines) {
  std::vector<std::size_t> offsets;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    // A run of 170 characters gives pieces at 0, 80 and 160, the last one 10 long.
    for (std::size_t piece = at; piece < end; piece += 80) {
      offsets.push_back(piece);
      lines.push_back(
          text.substr(piece, std::min<std::size_t>(80, end - piece)));
    }
    // A whole run of line ends is skipped, so blank lines get no entry and both vectors stay
    // parallel.
    at = text.find_first_not_of("\r\n", end);
    if (at == std::string::npos) break;
  }
  return offsets;
}

}  // namespace

DefectiveCopy makeDefective(const std::string& original) {
  DefectiveCopy copy{original, {}};
  // A file that cannot be read through stays as it is: its copy is refused
  // as it is.
  if (!expectedReadingError(original).empty()) return copy;
  const auto file = loadQuietly(original);
  std::vector<std::string> lines;
  const std::vector<std::size_t> offsets = lineOffsets(original, lines);
  // Element k is the index in `lines` of parameter line k + 1, matching the 1-based parameter
  // pointer.
  std::vector<std::size_t> parameterLines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].size() > 72 && lines[i][72] == 'P')
      parameterLines.push_back(i);
  }
  DirectoryEntry entry;
  int correct = 0;
  file->rewindEntries();
  for (int s = file->nextEntry(); s != 0; s = file->nextEntry()) {
    file->readEntry(s, entry);
    if (entry.entityType != 144 || entry.parameterPointer < 1 ||
        static_cast<std::size_t>(entry.parameterPointer) >
            parameterLines.size()) {
      continue;
    }
    const std::size_t lineIndex =
        parameterLines[static_cast<std::size_t>(entry.parameterPointer - 1)];
    const std::string& text = lines[lineIndex];
    // N1 lies between the second and third delimiters.
    std::size_t position = 0;
    // In "144,5,1,0,7;" the delimiters at 3 and 5 leave `position` at 6, on N1.
    for (int delimiters = 0; delimiters < 2 && position != std::string::npos;
         ++delimiters) {
      position = text.find(file->paramDelimiter(), position);
      if (position != std::string::npos) ++position;
    }
    // Parameter data fills the first 64 columns; what follows is the back pointer and sequence
    // number.
    if (position == std::string::npos || position >= 64) continue;
    const std::size_t end = text.find(file->paramDelimiter(), position);
    if (end == std::string::npos || end > 64) continue;
    const std::string flag = text.substr(position, end - position);
    // Blanks around a single 1 are accepted; an empty field, "11" or "01" is passed over.
    const std::size_t one = flag.find('1');
    if (flag.find_first_not_of(" 1") != std::string::npos ||
        one == std::string::npos ||
        flag.find('1', one + 1) != std::string::npos) {
      continue;
    }
    // Only entries that passed every check are counted: the first, third and fifth are flipped,
    // the others stay correct in the same copy.
    if (correct++ % 2 != 0) continue;
    copy.text[offsets[lineIndex] + position + one] = '0';
    copy.flipped.push_back(s);
    // PTS lies between the first and second delimiters.
    const std::size_t first = text.find(file->paramDelimiter());
    const int surface = std::atoi(text.c_str() + first + 1);
    // A directory entry takes two lines, so its sequence number is odd; the range is checked
    // before the entry is read.
    if (surface >= 1 && surface <= file->lastEntry() && surface % 2 == 1) {
      DirectoryEntry target;
      file->readEntry(surface, target);
      if ((target.entityType == 108 && target.form == 0) ||
          target.entityType == 190 || target.entityType == 192 ||
          target.entityType == 194) {
        copy.unbounded.push_back(s);
      }
    }
  }
  return copy;
}

std::string expectedReadingError(const std::string& text) {
  // The physical lines, numbered as an editor numbers them.
  struct Line {
    std::string text;
    long number;
  };
  std::vector<Line> lines;
  long number = 1;
  std::string current;
  // One step past the end acts as a line end, so a last line without one is still stored.
  for (std::size_t at = 0; at <= text.size(); ++at) {
    const bool end = at == text.size();
    const char c = end ? '\n' : text[at];
    if (c != '\n' && c != '\r') {
      current += c;
      continue;
    }
    // Empty lines are dropped but still numbered.
    if (!current.empty()) lines.push_back({current, number});
    current.clear();
    if (end) break;
    if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    ++number;
  }
  const std::string order = "SGDP";
  std::size_t section = 0;
  long parameterLines = 0;
  std::vector<std::pair<long, long>> declared;  // (sequence, count)
  long directoryLines = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i].text;
    const char letter = line.size() >= 73 ? line[72] : '\0';
    std::size_t at = order.find(letter);
    // Sections may repeat or be skipped, but not go back: after D, a G line breaks the order.
    if (letter != '\0' && at != std::string::npos && at >= section) {
      section = at;
      if (letter == 'P') ++parameterLines;
      if (letter == 'D' && ++directoryLines % 2 == 0) {
        declared.emplace_back(
            directoryLines - 1,
            std::strtol(line.substr(24, 8).c_str(), nullptr, 10));
      }
      continue;
    }
    if (letter == 'T') break;
    // A stray line is an error only if another non-empty line follows; as the last one it just
    // ends the reading.
    if (i + 1 < lines.size()) {
      return "Error, line " + std::to_string(lines[i].number) +
             " does not continue the file's sections.\n";
    }
    break;
  }
  // This waits until all parameter lines are counted, since the directory precedes them. A count
  // equal to the total passes, and the first entry above it is reported.
  for (const auto& [sequence, count] : declared) {
    if (count > parameterLines) {
      return "Error, DE " + std::to_string(sequence) + " declares " +
             std::to_string(count) + " parameter lines; the file has " +
             std::to_string(parameterLines) + ".\n";
    }
  }
  return "";
}

std::vector<int> DefectiveCopy::repairable() const {
  std::vector<int> repairs;
  // The result keeps the order of `flipped`.
  for (const int s : flipped) {
    if (std::find(unbounded.begin(), unbounded.end(), s) == unbounded.end()) {
      repairs.push_back(s);
    }
  }
  return repairs;
}

}  // namespace surfmend::testing_support
