#include "iges/iges_file.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "iges/directory_lines.h"
#include "iges/exchange_file_writer.h"
#include "iges/line_layout.h"
#include "iges/messages.h"
#include "io/messages.h"
#include "run/diagnostics.h"
#include "run/test_seams.h"

namespace surfmend {
namespace {

// A directory slot is the entry's bytes as they stand: the store never
// leaves the run, so no portable encoding is needed.
static_assert(std::is_trivially_copyable_v<DirectoryEntry>);
constexpr std::size_t kSlotSize = sizeof(DirectoryEntry);

// Start and Global sections are small.
constexpr std::size_t kSmallStoreBuffer = std::size_t{16} * 1024;

// The file whose parameter lines were taken unseen, for the held
// messages' settling.
IgesFile* unconfirmedFile = nullptr;

void confirmUnconfirmedFile() {
  if (unconfirmedFile != nullptr) unconfirmedFile->confirmParameterLines();
}

std::int64_t slotOffset(int sequence) {
  return (static_cast<std::int64_t>(sequence) - 1) / 2 *
         static_cast<std::int64_t>(kSlotSize);
}

}  // namespace

IgesFile::IgesFile()
    : startScratch(kSmallStoreBuffer),
      globalScratch(kSmallStoreBuffer),
      parameterReader(parameterScratch, global.delimiters,
                      ParameterReader::LongRuns::kJumpLines),
      parameterWriter(parameterScratch, global.delimiters, kParameterColumns) {
  setRealDigits(15);
  setStatusPadding(false);
}

void IgesFile::load(InputStream& input, ParameterLines parameterLines,
                    void (*startOver)()) {
  slotsStored = startLines = parameterLinesRead = 0;
  longestDeclaredCount = declaredLines = 0;
  LineReader lines(input);
  InputLine line;
  char letter = lines.readLine(line);
  letter = loadStartSection(lines, line, letter);
  letter = loadGlobalSection(lines, line, letter);
  letter = loadDirectorySection(lines, line, letter);
  letter = loadParameterSection(lines, line, letter, parameterLines, startOver);
  checkWhereReadingEnded(letter, lines);
  checkDeclaredLineCounts();
}

char IgesFile::loadStartSection(LineReader& lines, InputLine& line,
                                char letter) {
  startScratch.create();
  holdForTests(RunMoment::kStart);
  while (letter == 'S') {
    spoolStartLine(line);
    letter = lines.readLine(line);
  }
  return letter;
}

char IgesFile::loadGlobalSection(LineReader& lines, InputLine& line,
                                 char letter) {
  globalScratch.create();
  holdForTests(RunMoment::kGlobal);
  detectDelimiters(line);
  std::int64_t globalLineCount = 0;
  while (letter == 'G') {
    const std::string_view text = line.dataText();
    globalScratch.write(text.data(), text.size());
    ++globalLineCount;
    letter = lines.readLine(line);
  }
  parseGlobalParameters(globalLineCount);
  return letter;
}

char IgesFile::loadDirectorySection(LineReader& lines, InputLine& line,
                                    char letter) {
  directoryScratch.create();
  holdForTests(RunMoment::kDirectory);
  InputLine second;
  std::int64_t sequence = 1;
  const auto spoolPlainEntry = [this, &sequence](const char* firstLine,
                                                 const char* secondLine) {
    spoolDirectoryEntry(LineColumns::plain(firstLine),
                        LineColumns::plain(secondLine),
                        static_cast<int>(sequence));
    sequence += 2;
  };
  while (letter == 'D') {
    if (lines.readLine(second) != 'D') fatal(messages::kIncompleteDirectory);
    spoolDirectoryEntry(LineColumns(line), LineColumns(second),
                        static_cast<int>(sequence));
    sequence += 2;
    lines.takePlainLinePairs('D', spoolPlainEntry);
    letter = lines.readLine(line);
  }
  entryCount = (sequence - 1) / 2;
  return letter;
}

char IgesFile::loadParameterSection(LineReader& lines, InputLine& line,
                                    char letter, ParameterLines parameterLines,
                                    void (*startOver)()) {
  InputStream& input = lines.stream();
  parameterScratch.create();
  // Lines of one stride are taken where they lie, the rest spooled: from
  // the first that breaks the stride, every line is copied, so the store
  // reads the same whichever way a line came.
  bool takingInPlace =
      parameterLines == ParameterLines::kFromInput && linesInPlace.begin(input);
  if (takingInPlace && startOver != nullptr && letter == 'P' &&
      takeParameterLinesUnseen(lines, line, letter, startOver)) {
    return letter;
  }
  const auto endTakingInPlace = [this, &takingInPlace] {
    if (!takingInPlace) return;
    takingInPlace = false;
    parameterScratch.startWith(linesInPlace,
                               linesInPlace.lineCount() * kParameterColumns);
  };
  // A line whose letter is P holds at least 73 characters, so its first 64
  // are all stored ones.
  const auto takeParameterLine = [&](const char* text, std::int64_t offset,
                                     bool whole) {
    ++parameterLinesRead;
    if (takingInPlace && whole && linesInPlace.take(offset)) return;
    endTakingInPlace();
    parameterScratch.write(text, kParameterColumns);
  };
  const auto takePlainLine = [&](const char* text) {
    takeParameterLine(text, input.offsetOf(text), true);
  };
  while (letter == 'P') {
    // The line read last lies just before the input's position.
    takeParameterLine(line.text.data(), input.offset() - line.length,
                      line.length == InputLine::kMaxLength);
    lines.takePlainLines('P', takePlainLine);
    letter = lines.readLine(line);
  }
  endTakingInPlace();
  return letter;
}

bool IgesFile::takeParameterLinesUnseen(LineReader& lines, InputLine& line,
                                        char& letter, void (*startOver)()) {
  if (line.length != InputLine::kMaxLength) return false;
  InputStream& input = lines.stream();
  // The line read last lies just before the input's position.
  const std::int64_t last =
      linesInPlace.takeUnseen(input.offset() - line.length, startOver);
  if (last < 0) return false;
  // Until every line is checked, the run's messages wait: none may come
  // from a guess.
  unconfirmedFile = this;
  holdMessages(confirmUnconfirmedFile);
  parameterLinesRead = linesInPlace.lineCount();
  parameterScratch.startWith(linesInPlace,
                             linesInPlace.lineCount() * kParameterColumns);
  lines.skipLinesTo(last, static_cast<long>(linesInPlace.lineCount()));
  letter = lines.readLine(line);
  return true;
}

void IgesFile::confirmParameterLines() {
  linesInPlace.confirmAll();
  if (unconfirmedFile == this) unconfirmedFile = nullptr;
  releaseMessages();
}

// An entry may point past the parameter lines by a little (its lines are
// then written blank), but no entry can declare more lines than the whole
// section has: such a count cannot be backed by the file, and written out
// it would make an output of any size from a few bytes of input.
void IgesFile::checkDeclaredLineCounts() {
  if (longestDeclaredCount <= parameterLinesRead) return;
  DirectoryEntry entry;
  rewindEntries();
  for (int sequence = nextEntry(); sequence != 0; sequence = nextEntry()) {
    readEntry(sequence, entry);
    // Fewer lines than a directory field can count, so an int holds them.
    if (entry.parameterLineCount > parameterLinesRead) {
      fatal(messages::kDeclaresTooManyLines, entry.sequence,
            entry.parameterLineCount, static_cast<int>(parameterLinesRead));
    }
  }
}

// A Terminate line ends the file as it should; anything else means a file
// damaged on its way: a person, or a script, must be told. A file that
// merely ends early, in a line or after one, still gives all it holds; a
// damaged line with more after it would drop all that follows.
void IgesFile::checkWhereReadingEnded(char letter, LineReader& lines) {
  if (letter == 'T') return;
  const long lineNumber = lines.lineNumber();
  if (lines.atEnd()) {
    warning("%s", messages::kNoTerminateLine);
  } else if (lines.moreFollows()) {
    fatal(messages::kSectionsBrokenMidway, lineNumber);
  } else {
    warning(messages::kSectionsBroken, lineNumber);
  }
}

void IgesFile::parseGlobalParameters(std::int64_t lineCount) {
  ParameterReader reader(globalScratch, global.delimiters,
                         ParameterReader::LongRuns::kReadEach);
  reader.setRegion(0, kDataColumns * lineCount);
  global.parse(reader);
  setRealDigits(global.realDigits(realDigits()));
}

void IgesFile::spoolStartLine(const InputLine& line) {
  const std::string_view text = line.dataText();
  startScratch.write(text.data(), text.size());
  startScratch.write("\n", 1);
  ++startLines;
}

void IgesFile::spoolDirectoryEntry(LineColumns first, LineColumns second,
                                   int sequence) {
  const DirectoryEntry entry = readDirectoryLines(first, second, sequence);
  longestDeclaredCount =
      std::max<std::int64_t>(longestDeclaredCount, entry.parameterLineCount);
  writeEntry(entry);
}

IgesFile::OutputLineCounts IgesFile::outputLineCounts() const {
  return {startLines, globalLines, 2 * entryCount, declaredLines};
}

int IgesFile::nextEntry() {
  if (entryCursor > lastEntry() - 2) return 0;
  entryCursor += 2;
  return entryCursor;
}

void IgesFile::readEntry(int sequence, DirectoryEntry& entry) {
  std::array<char, kSlotSize> slot;
  directoryScratch.seek(slotOffset(sequence));
  if (directoryScratch.read(slot.data(), slot.size()) != slot.size()) {
    fatal(messages::kScratchFailure);
  }
  DirectoryEntry stored;
  std::memcpy(&stored, slot.data(), slot.size());
  entry = stored;
}

int IgesFile::writeFile(OutputFile& output) {
  ExchangeFileWriter(*this, output).write();
  return 0;
}

void IgesFile::rewriteGlobalSection() {
  // A writer of its own, 72 columns wide, over the Global store from its
  // start: the parameter store's writer keeps its state.
  ParameterWriter writer(globalScratch, global.delimiters, kDataColumns);
  writer.setRealDigits(realDigits());
  writer.beginRecordAt(0);
  global.write(writer);
  globalLines = static_cast<int>(writer.endRecord().lineCount);
}

void IgesFile::endRecord(DirectoryEntry& entry) {
  const ParameterWriter::Record record = parameterWriter.endRecord();
  entry.parameterPointer = static_cast<int>(record.firstLine);
  entry.parameterLineCount = static_cast<int>(record.lineCount);
  writeEntry(entry);
}

void IgesFile::writeEntry(const DirectoryEntry& entry) {
  // The lines the output's parameter section will have, counted as the
  // slots change: the writer must know them before it writes a byte.
  const std::int64_t slot = (static_cast<std::int64_t>(entry.sequence) - 1) / 2;
  if (slot < slotsStored) {
    DirectoryEntry old;
    readEntry(entry.sequence, old);
    declaredLines -= std::max(old.parameterLineCount, 0);
  } else {
    slotsStored = slot + 1;
  }
  declaredLines += std::max(entry.parameterLineCount, 0);
  writeSlot(entry);
}

void IgesFile::writeSlot(const DirectoryEntry& entry) {
  std::array<char, kSlotSize> slot;
  const DirectoryEntry stored = entry;  // Only the directory part.
  std::memcpy(slot.data(), &stored, slot.size());
  directoryScratch.seek(slotOffset(entry.sequence));
  directoryScratch.write(slot.data(), slot.size());
}

}  // namespace surfmend
