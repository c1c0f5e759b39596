#ifndef SURFMEND_IGES_IGES_FILE_H_
#define SURFMEND_IGES_IGES_FILE_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "iges/directory_entry.h"
#include "iges/global_parameters.h"
#include "iges/global_section.h"
#include "iges/input_line.h"
#include "iges/parameter_lines_in_place.h"
#include "iges/parameter_reader.h"
#include "iges/parameter_writer.h"
#include "io/input_stream.h"
#include "io/output_file.h"
#include "io/scratch_store.h"

namespace surfmend {

class ExchangeFileWriter;

// One exchange file for the length of a run: the hub that its parts work
// on. Each section is spooled into its own scratch store, so memory does
// not grow with the file: the Start lines as text lines, the Global text as
// 72-character records, one fixed-size slot per directory entry, and
// columns 1-64 of every parameter line as one 64-character record.
//
// The parts: the Global section (global_section.h) with the delimiters and
// the global parameters; the parameter reader (parameter_reader.h) and
// writer (parameter_writer.h), both on the parameter store; and the
// exchange-file writer (exchange_file_writer.h). The operations below that
// only pass a call on to a part keep the names that the entities and the
// driver use.
//
// The reader and the writer share the parameter store and its position:
// every read after a write starts with seekParameters().
// Not copyable: it owns the scratch stores.
class IgesFile {
 public:
  IgesFile();
  IgesFile(const IgesFile&) = delete;
  IgesFile& operator=(const IgesFile&) = delete;

  // --- Reading the input (section reader) ---

  // Where the parameter store's records come from.
  enum class ParameterLines {
    // A copy of every line in scratch, whatever the input is.
    kSpooled,
    // The input's own lines, where it is a regular file and for as long as
    // they keep one stride (iges/parameter_lines_in_place.h); the rest are
    // spooled. The input must stay as it is until the run ends.
    kFromInput,
  };

  // Reads the whole input once. A D line without its partner, a damaged
  // line with more lines after it, and an entry that declares more
  // parameter lines than the file has each end the run.
  //
  // With kFromInput and `startOver`, a mapped input's parameter lines may
  // be taken unseen where the section's ends show one stride
  // (ParameterLinesInPlace::takeUnseen): the run's messages are then held
  // (run/diagnostics.h) until confirmParameterLines(), and a line that
  // fails its check calls `startOver`, which must not return: the run
  // must start over with its lines spooled.
  void load(InputStream& input,
            ParameterLines parameterLines = ParameterLines::kSpooled,
            void (*startOver)() = nullptr);
  // Checks every parameter line taken unseen and not checked since (which
  // may start the run over), and lets the held messages go out.
  void confirmParameterLines();

  // --- The directory ---

  // Directory walks: after rewindEntries(), nextEntry() gives 1, 3, 5, ...
  // up to the last entry's sequence number, then 0 on every further call.
  void rewindEntries() { entryCursor = -1; }
  int nextEntry();
  // Slots are addressed by the sequence number of an entry's first D line.
  // Fills only the directory part of `entry`; an entity's own fields stay.
  void readEntry(int sequence, DirectoryEntry& entry);
  // Stores `entry` in the slot of its own sequence number.
  void writeEntry(const DirectoryEntry& entry);
  // The sequence number of the last entry; -1 when there is none.
  int lastEntry() const { return static_cast<int>(2 * entryCount - 1); }
  // How many directory entries the file holds.
  std::int64_t directoryEntryCount() const { return entryCount; }

  // The lines each section of the output gets, as the stores stand: the
  // Global count once rewriteGlobalSection() has run, the parameter count
  // as the entries declare them.
  struct OutputLineCounts {
    std::int64_t start = 0;
    std::int64_t global = 0;
    std::int64_t directory = 0;
    std::int64_t parameter = 0;
  };
  OutputLineCounts outputLineCounts() const;

  // --- Settings ---

  // Reals are written with `digits` significant digits.
  void setRealDigits(int digits) { parameterWriter.setRealDigits(digits); }
  int realDigits() const { return parameterWriter.realDigits(); }
  // Chooses the zero-padded status format of the first directory line.
  void setStatusPadding(bool zeroPadded) { zeroPaddedStatus = zeroPadded; }

  // --- The parameter reader, on the parameter store ---

  bool nextChar(char& c) { return parameterReader.nextChar(c); }
  std::string readString() { return parameterReader.readString(); }
  void readInts(std::span<std::int32_t> values) {
    parameterReader.readInts(values);
  }
  std::int32_t readInt() { return parameterReader.readInt(); }
  void readReals(std::span<double> values) {
    parameterReader.readReals(values);
  }
  double readReal() { return parameterReader.readReal(); }
  void seekParameters(const DirectoryEntry& entry, bool checkType) {
    parameterReader.seekParameters(entry, checkType);
  }
  bool checkTypeFromHead(const DirectoryEntry& entry,
                         std::string_view head) const {
    return parameterReader.checkTypeFromHead(entry, head);
  }
  std::int64_t parameterCapacity(const DirectoryEntry& entry) const {
    return parameterReader.parameterCapacity(entry);
  }
  const ParameterReader& reader() const { return parameterReader; }
  void detectDelimiters(const InputLine& line) {
    global.detectDelimiters(line);
  }

  // --- The parameter writer, on the parameter store ---

  void writeEmpty() { parameterWriter.writeEmpty(); }
  void writeInt(std::int32_t value) { parameterWriter.writeInt(value); }
  void writeReal(double value) { parameterWriter.writeReal(value); }
  void writeString(std::string_view text) { parameterWriter.writeString(text); }
  void beginRecord() { parameterWriter.beginRecord(); }
  // Closes the record with the record delimiter and points `entry` at it,
  // in memory and in the directory store.
  void endRecord(DirectoryEntry& entry);

  // --- The exchange-file writer ---

  // Writes the complete exchange file: Start lines, the rewritten Global
  // section, the directory with renumbered pointers, the parameter data in
  // directory order and the Terminate line. Returns 0.
  int writeFile(OutputFile& output);
  // Re-serialises the global parameters into the Global store at width 72.
  void rewriteGlobalSection();

  // --- The Global section as read ---

  char paramDelimiter() const { return global.delimiters.paramDelimiter; }
  char recordDelimiter() const { return global.delimiters.recordDelimiter; }
  const GlobalParameters& globals() const { return global.parameters; }
  int globalLineCount() const { return globalLines; }

 private:
  // The exchange-file writer reads every store.
  friend class ExchangeFileWriter;

  // The sections' readings, in the file's order: each takes the lines of
  // its letter from `line` (read already, its letter `letter`) on, and
  // returns the letter of the line after them, which it leaves in `line`.
  char loadStartSection(LineReader& lines, InputLine& line, char letter);
  char loadGlobalSection(LineReader& lines, InputLine& line, char letter);
  char loadDirectorySection(LineReader& lines, InputLine& line, char letter);
  char loadParameterSection(LineReader& lines, InputLine& line, char letter,
                            ParameterLines parameterLines, void (*startOver)());
  // Takes the section's lines unseen when its ends allow, and then reads
  // the line after them into `line` and its letter into `letter`.
  bool takeParameterLinesUnseen(LineReader& lines, InputLine& line,
                                char& letter, void (*startOver)());
  void spoolStartLine(const InputLine& line);
  void spoolDirectoryEntry(LineColumns first, LineColumns second, int sequence);
  void checkWhereReadingEnded(char letter, LineReader& lines);
  void checkDeclaredLineCounts();
  void writeSlot(const DirectoryEntry& entry);
  void parseGlobalParameters(std::int64_t lineCount);

  GlobalSection global;

  ScratchStore startScratch;
  ScratchStore globalScratch;
  ScratchStore directoryScratch;
  ScratchStore parameterScratch;
  // The parameter store's first part, when served from the input.
  ParameterLinesInPlace linesInPlace;

  ParameterReader parameterReader;
  ParameterWriter parameterWriter;

  std::int64_t entryCount = 0;
  std::int64_t slotsStored = 0;
  std::int64_t startLines = 0;
  std::int64_t parameterLinesRead = 0;
  std::int64_t longestDeclaredCount = 0;
  // The sum of the entries' positive parameter line counts.
  std::int64_t declaredLines = 0;
  int globalLines = 0;
  int entryCursor = 0;
  bool zeroPaddedStatus = false;
};

}  // namespace surfmend

#endif  // SURFMEND_IGES_IGES_FILE_H_
