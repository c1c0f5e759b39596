#include "iges/exchange_file_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "iges/directory_lines.h"
#include "iges/iges_file.h"
#include "iges/line_builder.h"
#include "iges/line_layout.h"
#include "iges/messages.h"
#include "iges/running_number.h"
#include "platform/files.h"
#include "run/diagnostics.h"

namespace surfmend {
namespace {

// One stored Start record, read as a bounded line read of 80 characters
// would: up to and including its newline. Empty at the end of the store.
std::string readStartRecord(ScratchStore& store) {
  std::string record;
  while (record.size() < static_cast<std::size_t>(kLineColumns)) {
    const int c = store.readChar();
    if (c == ScratchStore::kEnd) break;
    record += static_cast<char>(c);
    if (c == '\n') break;
  }
  return record;
}

}  // namespace

ExchangeFileWriter::ExchangeFileWriter(IgesFile& igesFile,
                                       OutputFile& outputFile)
    : file(igesFile), output(outputFile), lineEnd(platform::lineEnd()) {}

// Files from one producer, a Tellvar system with a ZEVRANT 5.x
// preprocessor, get their subscript column written even when it is 0. The
// names are case-sensitive substrings of global parameters 5 and 6; an
// absent parameter holds none of them.
bool ExchangeFileWriter::producerForcesSubscript() const {
  const GlobalParameters& global = file.globals();
  const auto contains = [](const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
  };
  return contains(global.nativeSystemId, "Tellvar") &&
         contains(global.preprocessorVersion, "ZEVRANT") &&
         contains(global.preprocessorVersion, "5.");
}

const char* sectionPastTheLimit(const IgesFile::OutputLineCounts& lines) {
  const std::pair<std::int64_t, const char*> sections[] = {
      {lines.start, "Start"},
      {lines.global, "Global"},
      {lines.directory, "Directory Entry"},
      {lines.parameter, "Parameter Data"},
  };
  for (const auto& [count, name] : sections) {
    if (count > kMostSectionLines) return name;
  }
  return nullptr;
}

void ExchangeFileWriter::write() {
  file.rewriteGlobalSection();
  if (const char* const section =
          sectionPastTheLimit(file.outputLineCounts())) {
    fatal(messages::kOutputTooLong, section);
  }
  const long startCount = writeStartSection();
  const long globalCount = writeGlobalSection();
  const long directoryCount = writeDirectorySection();
  const long parameterCount = writeParameterSection();

  LineBuilder line;
  line.character('S').number(startCount, kSequenceColumns);
  line.character('G').number(globalCount, kSequenceColumns);
  line.character('D').number(directoryCount, kSequenceColumns);
  line.character('P').number(parameterCount, kSequenceColumns);
  line.blanks(40).character('T').number(1, kSequenceColumns).raw(lineEnd);
  output.write(line.view());
}

long ExchangeFileWriter::writeStartSection() {
  file.startScratch.seek(0);
  long count = 0;
  for (std::string record = readStartRecord(file.startScratch); !record.empty();
       record = readStartRecord(file.startScratch)) {
    record.resize(std::min<std::size_t>(record.size(), kDataColumns));
    // A record shorter than 72 characters keeps its newline here: dropped,
    // so that the line stays one 80-column line.
    if (!record.empty() && record.back() == '\n') record.pop_back();
    ++count;
    LineBuilder line;
    line.text(record, kDataColumns)
        .character('S')
        .number(count, kSequenceColumns);
    output.write(line.raw(lineEnd).view());
  }
  return count;
}

long ExchangeFileWriter::writeGlobalSection() {
  file.globalScratch.seek(0);
  std::array<char, kDataColumns> record{};
  long count = 0;
  while (count < file.globalLines &&
         file.globalScratch.read(record.data(), record.size()) ==
             record.size()) {
    ++count;
    LineBuilder line;
    line.raw({record.data(), record.size()})
        .character('G')
        .number(count, kSequenceColumns);
    output.write(line.raw(lineEnd).view());
  }
  return count;
}

long ExchangeFileWriter::writeDirectorySection() {
  const bool forceSubscript = producerForcesSubscript();
  file.rewindEntries();
  DirectoryEntry entry;
  std::int64_t parameterLine = 1;
  long count = 0;
  for (int sequence = file.nextEntry(); sequence != 0;
       sequence = file.nextEntry()) {
    file.readEntry(sequence, entry);
    const DirectoryLayout layout{parameterLine, file.zeroPaddedStatus,
                                 forceSubscript, lineEnd};
    char* const lines = output.reserve(kDirectoryLinesRoom);
    std::size_t length = formatPlainDirectoryLines(entry, layout, lines);
    if (length == 0) length = formatDirectoryLines(entry, layout, lines);
    output.commit(length);

    // A negative count lays out no lines: it must not pull later pointers
    // back onto lines already given out.
    if (entry.parameterLineCount > 0) parameterLine += entry.parameterLineCount;
    count = static_cast<long>(entry.sequence) + 1;
  }
  return count;
}

namespace {

// Builds parameter lines in place: the 64 data columns, the back pointer
// and P, the line number and the line end, each a copy of fixed size in the
// common case. Every piece is written straight into the line: a piece put
// together in a buffer and copied out at once would make the copy wait for
// the narrow writes that built it.
class ParameterLineBuilder {
 public:
  // `backPointer` is the entry's sequence number as eight columns of text.
  ParameterLineBuilder(std::string_view backPointer, std::string_view lineEnd)
      : endLength(lineEnd.copy(end.data(), end.size())) {
    pointerLength = backPointer.copy(head.data(), head.size() - 1);
    head[pointerLength++] = 'P';
  }

  // The room one line may need: 64 data columns, a back pointer and a
  // line number as wide as they come, and the line end.
  static constexpr std::size_t kRoom = 128;

  // Writes line `number` with `held` stored data characters (the rest
  // blank) at `out`; returns its length.
  std::size_t build(char* out, const char* data, std::size_t held,
                    const RunningNumber& number) const {
    if (held == kParameterColumns) {
      std::memcpy(out, data, kParameterColumns);
    } else {
      std::memcpy(out, data, held);
      std::memset(out + held, ' ', kParameterColumns - held);
    }
    std::memcpy(out + kParameterColumns, head.data(), head.size());
    char* const numberAt = out + kParameterColumns + pointerLength;
    const std::string_view digits = number.text();
    if (digits.size() == kSequenceColumns) {
      std::memcpy(numberAt, digits.data(), kSequenceColumns);
    } else {
      digits.copy(numberAt, digits.size());
    }
    // Both bytes go into the room: only the line end's own count.
    std::memcpy(numberAt + digits.size(), end.data(), end.size());
    return kParameterColumns + pointerLength + digits.size() + endLength;
  }

 private:
  // The back pointer and P; the rest of the piece is copied but overwritten.
  std::array<char, 16> head{};
  std::size_t pointerLength = 0;
  std::array<char, 2> end{};
  std::size_t endLength;
};

// The entries' sequence numbers as text, counted along with them: entries
// come in order, two numbers apart, so none needs formatting afresh.
class BackPointers {
 public:
  std::string_view textOf(long sequence) {
    while (counted.value() < sequence && sequence - counted.value() <= 2) {
      counted.increment();
    }
    if (counted.value() == sequence) return counted.text();
    LineBuilder line;  // Any other number, formatted on its own.
    const std::string_view text = line.number(sequence, 8).view();
    spare.assign(text.begin(), text.end());
    return spare;
  }

 private:
  RunningNumber counted{8};
  std::string spare;
};

// Records come from the store up to this many at a time, and their lines
// are built in place in the output's buffer.
constexpr int kBatch = 64;

}  // namespace

long ExchangeFileWriter::writeParameterSection() {
  file.rewindEntries();
  DirectoryEntry entry;
  RunningNumber lineNumber(kSequenceColumns);
  BackPointers backPointers;
  for (int sequence = file.nextEntry(); sequence != 0;
       sequence = file.nextEntry()) {
    file.readEntry(sequence, entry);
    const std::string_view backPointer = backPointers.textOf(entry.sequence);
    if (!writeLinesFromInput(entry, backPointer, lineNumber)) {
      writeLinesFromStore(entry, backPointer, lineNumber);
    }
  }
  return lineNumber.value();
}

void ExchangeFileWriter::writeLinesFromStore(const DirectoryEntry& entry,
                                             std::string_view backPointer,
                                             RunningNumber& lineNumber) {
  std::array<char, std::size_t{kBatch} * kParameterColumns> records;
  const auto readBatch = [&](int lines) -> std::size_t {
    if (lines <= 0) return 0;
    return file.parameterScratch.read(
        records.data(), static_cast<std::size_t>(lines) * kParameterColumns);
  };
  // The type check reads the head of the entry's data. Nearly always the
  // first batch of records settles it; otherwise the reader checks, and
  // the store goes back to the entry's first line for the copy.
  const int firstBatch = std::min(entry.parameterLineCount, kBatch);
  file.seekParameters(entry, false);
  std::size_t got = readBatch(firstBatch);
  if (!file.checkTypeFromHead(entry, {records.data(), got})) {
    file.seekParameters(entry, true);
    file.seekParameters(entry, false);
    got = readBatch(firstBatch);
  }
  const ParameterLineBuilder lines(backPointer, lineEnd);
  bool missingReported = false;
  for (int left = entry.parameterLineCount; left > 0; left -= kBatch) {
    const int batch = std::min(left, kBatch);
    if (left != entry.parameterLineCount) got = readBatch(batch);
    // Lines the store cannot supply come out blank, so that every later
    // pointer still names the right line; the user learns that the input
    // was damaged.
    if (got < static_cast<std::size_t>(batch) * kParameterColumns &&
        !missingReported) {
      warning(messages::kParameterLinesMissing, entry.sequence);
      missingReported = true;
    }
    char* const out = output.reserve(static_cast<std::size_t>(batch) *
                                     ParameterLineBuilder::kRoom);
    std::size_t length = 0;
    for (int i = 0; i < batch; ++i) {
      const std::size_t from = static_cast<std::size_t>(i) * kParameterColumns;
      const std::size_t held =
          got > from ? std::min<std::size_t>(got - from, kParameterColumns) : 0;
      lineNumber.increment();
      length +=
          lines.build(out + length, records.data() + from, held, lineNumber);
    }
    output.commit(length);
  }
}

bool ExchangeFileWriter::writeLinesFromInput(const DirectoryEntry& entry,
                                             std::string_view backPointer,
                                             RunningNumber& lineNumber) {
  ParameterLinesInPlace& input = file.linesInPlace;
  const std::int64_t first =
      static_cast<std::int64_t>(entry.parameterPointer) - 1;
  const int count = entry.parameterLineCount;
  if (!input.mapped() || first < 0 || count < 1 ||
      first + count > input.lineCount()) {
    return false;
  }
  const std::int64_t stride = input.stride();
  // The same type check as from the store: a head that settles it
  // settles it within any longer head too.
  const int firstBatch = std::min(count, kBatch);
  const char* text = input.mappedLines(first, firstBatch);
  if (!file.checkTypeFromHead(entry, {text, kParameterColumns})) {
    std::array<char, std::size_t{kBatch} * kParameterColumns> head;
    for (int i = 0; i < firstBatch; ++i) {
      std::memcpy(head.data() + static_cast<std::size_t>(i) * kParameterColumns,
                  text + i * stride, kParameterColumns);
    }
    if (!file.checkTypeFromHead(
            entry, {head.data(), static_cast<std::size_t>(firstBatch) *
                                     kParameterColumns})) {
      file.seekParameters(entry, true);
    }
  }
  const ParameterLineBuilder lines(backPointer, lineEnd);
  for (int done = 0; done < count; done += kBatch) {
    const int batch = std::min(count - done, kBatch);
    if (done != 0) text = input.mappedLines(first + done, batch);
    char* const out = output.reserve(static_cast<std::size_t>(batch) *
                                     ParameterLineBuilder::kRoom);
    std::size_t length = 0;
    for (int i = 0; i < batch; ++i) {
      lineNumber.increment();
      length += lines.build(out + length, text + i * stride, kParameterColumns,
                            lineNumber);
    }
    output.commit(length);
  }
  return true;
}

}  // namespace surfmend
