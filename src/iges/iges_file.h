#ifndef SURFMEND_IGES_IGES_FILE_H_
#define SURFMEND_IGES_IGES_FILE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "iges/directory_entry.h"
#include "iges/global_parameters.h"
#include "iges/input_line.h"
#include "iges/run_index.h"
#include "io/input_stream.h"
#include "io/output_file.h"
#include "io/scratch_store.h"

namespace surfmend {

// One exchange file for the length of a run. Each section is spooled into
// its own scratch store, so memory stays flat however large the input is:
// the Start lines as text lines, the Global text as 72-character records,
// one fixed-size slot per directory entry, and columns 1-64 of every
// parameter line as one 64-character record.
//
// The parameter reader and writer always work on the active store: the
// Global store while the global parameters are parsed or rewritten, the
// parameter store at all other times after load().
// Not copyable: it owns the scratch stores.
class IgesFile {
 public:
  static constexpr int kParameterColumns = 64;
  static constexpr int kGlobalColumns = 72;

  IgesFile();
  IgesFile(const IgesFile&) = delete;
  IgesFile& operator=(const IgesFile&) = delete;

  // --- Reading the input (section reader) ---

  // Reads the whole input once. A D line without its partner ends the run.
  void load(InputStream& input);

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
  int lastEntry() const { return lastEntrySequence; }

  // --- Settings ---

  // Reals are written with `digits` significant digits.
  void setRealDigits(int digits);
  // Chooses the zero-padded status format of the first directory line.
  void setStatusPadding(bool zeroPadded) { zeroPaddedStatus = zeroPadded; }

  // --- The free-format parameter reader ---
  // Readers have no failure path: an empty parameter, and every parameter
  // after the record delimiter or past the region, reads as its empty value.

  // Yields the next character of the current region and returns false; past
  // the region's limit yields NUL and returns true. Past the stored data but
  // inside the region it yields the character with code 255.
  bool nextChar(char& c);
  // One Hollerith string (nH followed by n characters).
  std::string readString();
  void readInts(std::span<std::int32_t> values);
  std::int32_t readInt();
  void readReals(std::span<double> values);
  double readReal();
  // Makes `entry`'s parameter data the current region. With `checkType`,
  // reads the entity type at its head and warns when it is not the entry's.
  void seekParameters(const DirectoryEntry& entry, bool checkType);
  // Takes the two delimiters from the first line after the Start section.
  void detectDelimiters(const InputLine& line);
  // How many characters of `entry`'s parameter region the store holds now.
  std::int64_t parameterCapacity(const DirectoryEntry& entry) const;

  // --- The parameter writer ---
  // Each token writer packs one parameter and its delimiter into the line
  // being built; lines go to the active store.

  void flushLine();
  void writeEmpty();
  void writeInt(std::int32_t value);
  void writeReal(double value);
  // A Hollerith string; the empty text is written as an empty parameter.
  void writeString(std::string_view text);
  // Starts a parameter record at the end of the parameter store.
  void beginRecord();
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

  // --- What the tests and the writer look at ---

  char paramDelimiter() const { return parameterDelimiter; }
  char recordDelimiter() const { return recordEnd; }
  const GlobalParameters& globals() const { return global; }
  int realDigits() const { return realDigitCount; }
  const char* realFormat() const { return realFormatText.data(); }
  int globalLineCount() const { return globalLines; }
  int lineFill() const { return fill; }

 private:
  // The section reader's steps.
  void spoolStartLine(const InputLine& line);
  void spoolDirectoryEntry(const InputLine& first, const InputLine& second,
                           int sequence);
  void parseGlobalParameters(std::int64_t lineCount);

  // The reader's building blocks.
  char advance();
  // The end-of-record rule: a record delimiter as the current character
  // ends the region there.
  void endRecordAt(char current);
  void skipToDelimiter(char& current);
  char skipBlanks();
  // Reads over one '+' or '-' at `c`; true for '-'.
  bool readSign(char& c);
  // Whether every position left in the region lies past the stored data.
  bool regionRestIsPastStore() const;
  // Inside a scan that has run long: consumes whole parameter lines of
  // `run` from the next character on, leaving the last `keep` characters of
  // the run unread. Returns the number of characters consumed.
  std::int64_t jumpOverRun(RunIndex::Run run, std::int64_t keep);

  // The writer's placement rules.
  void placeToken(std::string_view token);
  void placePrefix(std::string_view prefix);
  void placeCharacter(char c);
  void placeText(std::string_view text);

  // The exchange-file writer's sections.
  long writeStartSection(OutputFile& output);
  long writeGlobalSection(OutputFile& output);
  long writeDirectorySection(OutputFile& output, bool forceSubscript);
  long writeParameterSection(OutputFile& output);
  bool producerForcesSubscript() const;

  char parameterDelimiter = ',';
  char recordEnd = ';';
  GlobalParameters global;

  ScratchStore startScratch;
  ScratchStore globalScratch;
  ScratchStore directoryScratch;
  ScratchStore parameterScratch;
  ScratchStore* activeStream = nullptr;  // Not owned: one of the stores above.

  int lastEntrySequence = -1;
  int globalLines = 0;
  int entryCursor = 0;

  // The reader's region: positions 0..readLimit of it may be served.
  std::int64_t readPos = 0;
  std::int64_t readLimit = 0;
  // Made the first time one scan runs long: well-formed files never need it.
  std::unique_ptr<RunIndex> runIndex;

  // The writer's line under construction.
  std::array<char, kGlobalColumns> lineBuffer{};
  int fill = 0;
  int lineWidth = kParameterColumns;
  std::int64_t recordStartLine = 0;
  std::int64_t recordLineCount = 0;

  bool zeroPaddedStatus = false;
  int realDigitCount = 15;
  std::array<char, 32> realFormatText{};
};

}  // namespace surfmend

#endif  // SURFMEND_IGES_IGES_FILE_H_
