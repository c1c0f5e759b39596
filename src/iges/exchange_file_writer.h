#ifndef SURFMEND_IGES_EXCHANGE_FILE_WRITER_H_
#define SURFMEND_IGES_EXCHANGE_FILE_WRITER_H_

#include <string_view>

#include "iges/iges_file.h"
#include "iges/running_number.h"
#include "io/output_file.h"

namespace surfmend {

// The name of the first section whose lines would pass the seven digits of
// a sequence number ("Start", "Global", "Directory Entry" or "Parameter
// Data"), or nullptr when every one fits.
const char* sectionPastTheLimit(const IgesFile::OutputLineCounts& lines);

// Writes a loaded (and repaired) IgesFile as a complete exchange file. The
// output is rebuilt from the scratch stores, never copied from the input:
// the Start lines, the Global section rewritten from the parsed parameters,
// the directory with parameter pointers renumbered in directory order, each
// entry's parameter lines with fresh back pointers and numbers, and a new
// Terminate line that counts the sections. Lines end in the platform's
// text form.
class ExchangeFileWriter {
 public:
  // Both must outlive the writer.
  ExchangeFileWriter(IgesFile& igesFile, OutputFile& outputFile);
  ExchangeFileWriter(const ExchangeFileWriter&) = delete;
  ExchangeFileWriter& operator=(const ExchangeFileWriter&) = delete;

  // A section that would pass the sequence numbers' limit ends the run
  // before anything is written.
  void write();

 private:
  // Each section writer returns the number of lines it wrote.
  long writeStartSection();
  long writeGlobalSection();
  long writeDirectorySection();
  long writeParameterSection();
  // One entry's parameter lines, numbered on from `lineNumber`, with
  // `backPointer` (its sequence number as text) in columns 66-72: from the
  // parameter store, or straight from the input's lines where they still
  // lie there, mapped, whole (false when they do not).
  void writeLinesFromStore(const DirectoryEntry& entry,
                           std::string_view backPointer,
                           RunningNumber& lineNumber);
  bool writeLinesFromInput(const DirectoryEntry& entry,
                           std::string_view backPointer,
                           RunningNumber& lineNumber);
  // Whether the producer's readers need the subscript field written even
  // when it is 0.
  bool producerForcesSubscript() const;

  IgesFile& file;
  OutputFile& output;
  // The platform's: LF, or CR LF on Windows.
  const std::string_view lineEnd;
};

}  // namespace surfmend

#endif  // SURFMEND_IGES_EXCHANGE_FILE_WRITER_H_
