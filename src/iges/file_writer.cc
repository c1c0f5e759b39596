// The exchange-file writer of IgesFile: the output is rebuilt from the
// scratch stores, never copied from the input.

#include <array>
#include <cstdint>
#include <string>

#include "iges/iges_file.h"
#include "iges/messages.h"
#include "io/diagnostics.h"
#include "io/line_builder.h"
#include "io/running_number.h"

namespace surfmend {
namespace {

constexpr int kStartColumns = 72;

// One stored Start record, read as a bounded line read of 80 characters
// would: up to and including its newline. Empty at the end of the store.
std::string readStartRecord(ScratchStore& store) {
  std::string record;
  while (record.size() < 80) {
    const int c = store.readChar();
    if (c == ScratchStore::kEnd) break;
    record += static_cast<char>(c);
    if (c == '\n') break;
  }
  return record;
}

// Directory and parameter fields are 32-bit values handed to "%ld".
long asLong(int value) { return static_cast<long>(value); }

}  // namespace

bool IgesFile::producerForcesSubscript() const {
  const auto contains = [](const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
  };
  return contains(global.nativeSystemId, "Tellvar") &&
         contains(global.preprocessorVersion, "ZEVRANT") &&
         contains(global.preprocessorVersion, "5.");
}

int IgesFile::writeFile(OutputFile& output) {
  const bool forceSubscript = producerForcesSubscript();
  const long startCount = writeStartSection(output);
  rewriteGlobalSection();
  const long globalCount = writeGlobalSection(output);
  const long directoryCount = writeDirectorySection(output, forceSubscript);
  const long parameterCount = writeParameterSection(output);

  LineBuilder line;
  line.character('S').number(startCount, 7);
  line.character('G').number(globalCount, 7);
  line.character('D').number(directoryCount, 7);
  line.character('P').number(parameterCount, 7);
  line.blanks(40).character('T').number(1, 7).character('\n');
  output.write(line.view());
  return 0;
}

long IgesFile::writeStartSection(OutputFile& output) {
  startScratch.seek(0);
  long count = 0;
  for (std::string record = readStartRecord(startScratch); !record.empty();
       record = readStartRecord(startScratch)) {
    record.resize(std::min<std::size_t>(record.size(), kStartColumns));
    // A record shorter than 72 characters keeps its newline here: dropped,
    // so that the line stays one 80-column line.
    if (!record.empty() && record.back() == '\n') record.pop_back();
    ++count;
    LineBuilder line;
    line.text(record, kStartColumns).character('S').number(count, 7);
    output.write(line.character('\n').view());
  }
  return count;
}

void IgesFile::rewriteGlobalSection() {
  ScratchStore* const remembered = activeStream;
  activeStream = &globalScratch;
  lineWidth = kGlobalColumns;
  fill = 0;
  recordLineCount = 0;
  globalScratch.seek(0);

  const auto writeDelimiter = [this](char delimiter, char byDefault) {
    if (delimiter == byDefault) {
      writeEmpty();
    } else {
      writeString(std::string_view(&delimiter, 1));
    }
  };
  writeDelimiter(parameterDelimiter, ',');
  writeDelimiter(recordEnd, ';');
  writeString(global.productIdSender);
  writeString(global.fileName);
  writeString(global.nativeSystemId);
  writeString(global.preprocessorVersion);
  writeInt(global.integerBits);
  writeInt(global.singleMaxPower);
  writeInt(global.singleDigits);
  writeInt(global.doubleMaxPower);
  writeInt(global.doubleDigits);
  writeString(global.productIdReceiver);
  writeReal(global.modelScale);
  writeInt(global.unitsFlag);
  writeString(global.unitsName);
  writeInt(global.lineWeightGradations);
  writeReal(global.maxLineWidth);
  writeString(global.fileDate);
  writeReal(global.minResolution);
  writeReal(global.maxCoordinate);
  writeString(global.author);
  writeString(global.organization);
  writeInt(global.versionFlag);
  writeInt(global.draftingStandard);
  writeString(global.modelDate);

  if (fill > 0) lineBuffer[static_cast<std::size_t>(fill - 1)] = recordEnd;
  flushLine();

  globalLines = static_cast<int>(recordLineCount);
  activeStream = remembered;
  lineWidth = kParameterColumns;
}

long IgesFile::writeGlobalSection(OutputFile& output) {
  globalScratch.seek(0);
  std::array<char, kGlobalColumns> record{};
  long count = 0;
  while (count < globalLines &&
         globalScratch.read(record.data(), record.size()) == record.size()) {
    ++count;
    LineBuilder line;
    line.raw({record.data(), record.size()}).character('G').number(count, 7);
    output.write(line.character('\n').view());
  }
  return count;
}

long IgesFile::writeDirectorySection(OutputFile& output, bool forceSubscript) {
  rewindEntries();
  DirectoryEntry entry;
  std::int64_t parameterLine = 1;
  long count = 0;
  for (int sequence = nextEntry(); sequence != 0; sequence = nextEntry()) {
    readEntry(sequence, entry);
    LineBuilder first;
    first.number(entry.entityType, 8)
        .number(static_cast<long>(parameterLine), 8)
        .number(entry.structure, 8)
        .number(entry.lineFont, 8)
        .number(entry.level, 8)
        .number(entry.view, 8)
        .number(entry.transform, 8)
        .number(entry.labelDisplay, 8);
    if (zeroPaddedStatus) {
      first.zeroFilled(entry.statusNumber(), 8);
    } else {
      first.number(entry.statusNumber(), 8);
    }
    first.character('D').number(entry.sequence, 7).character('\n');
    output.write(first.view());

    LineBuilder second;
    second.number(entry.entityType, 8)
        .number(entry.lineWeight, 8)
        .number(entry.color, 8)
        .number(entry.parameterLineCount, 8)
        .number(entry.form, 8)
        .blanks(16)
        .text(entry.labelText(), 8);
    if (entry.subscript != 0 || forceSubscript) {
      second.number(entry.subscript, 8);
    } else {
      second.blanks(8);
    }
    second.character('D').number(asLong(entry.sequence) + 1, 7);
    output.write(second.character('\n').view());

    // A negative count lays out no lines: it must not pull later pointers
    // back onto lines already given out.
    if (entry.parameterLineCount > 0) parameterLine += entry.parameterLineCount;
    count = asLong(entry.sequence) + 1;
  }
  return count;
}

long IgesFile::writeParameterSection(OutputFile& output) {
  rewindEntries();
  DirectoryEntry entry;
  RunningNumber lineNumber(7);
  // 64 data columns, the back pointer and P, the line number, the newline;
  // room to spare for fields that widen.
  std::array<char, 128> line;
  for (int sequence = nextEntry(); sequence != 0; sequence = nextEntry()) {
    readEntry(sequence, entry);
    seekParameters(entry, true);
    seekParameters(entry, false);
    LineBuilder backPointer;
    backPointer.number(entry.sequence, 8).character('P');
    const std::string_view pointerText = backPointer.view();
    bool missingReported = false;
    for (int count = 0; count < entry.parameterLineCount; ++count) {
      // Lines the store cannot supply come out blank, so that every later
      // pointer still names the right line; the user learns that the input
      // was damaged.
      const std::size_t got =
          activeStream->read(line.data(), kParameterColumns);
      if (got < kParameterColumns && !missingReported) {
        warning(messages::kParameterLinesMissing, entry.sequence);
        missingReported = true;
      }
      std::fill(line.begin() + static_cast<std::ptrdiff_t>(got),
                line.begin() + kParameterColumns, ' ');
      std::size_t length = kParameterColumns;
      length += pointerText.copy(line.data() + length, pointerText.size());
      lineNumber.increment();
      const std::string_view number = lineNumber.text();
      length += number.copy(line.data() + length, number.size());
      line[length++] = '\n';
      output.write(line.data(), length);
    }
  }
  return lineNumber.value();
}

}  // namespace surfmend
