#ifndef SURFMEND_IGES_GLOBAL_SECTION_H_
#define SURFMEND_IGES_GLOBAL_SECTION_H_

#include "iges/delimiters.h"
#include "iges/global_parameters.h"
#include "iges/input_line.h"
#include "iges/parameter_reader.h"
#include "iges/parameter_writer.h"

namespace surfmend {

// The Global section: the two delimiters and global parameters 3 to 25.
// Each parameter is read and written here, side by side, so a change to
// one global field touches this file alone.
struct GlobalSection {
  Delimiters delimiters;
  GlobalParameters parameters;

  // Takes the two delimiters from the first line after the Start section.
  // Unreadable delimiters give a warning and the defaults ',' and ';'.
  void detectDelimiters(const InputLine& line);
  // Reads parameters 1 to 25 from the reader's current region, with the
  // delimiters that detectDelimiters() found.
  void parse(ParameterReader& reader);
  // Writes parameters 1 to 25 into the writer's record: a default
  // delimiter as an empty parameter, another as a one-character string.
  void write(ParameterWriter& writer) const;
  // The number of significant digits that written reals get: global
  // parameter 11 when it is 6 to 17, else `otherwise`.
  int realDigits(int otherwise) const;
};

}  // namespace surfmend

#endif  // SURFMEND_IGES_GLOBAL_SECTION_H_
