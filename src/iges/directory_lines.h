#ifndef SURFMEND_IGES_DIRECTORY_LINES_H_
#define SURFMEND_IGES_DIRECTORY_LINES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "iges/directory_entry.h"
#include "iges/input_line.h"

// The two D lines of a directory entry: read into its fields, and written
// from them. Each line holds nine fields of kFieldColumns columns.
namespace surfmend {

// --- Reading ---

// The fields of the entry whose two D lines are `first` and `second`;
// `sequence` is the number of its first line. Warns when the two lines give
// different entity types; the first line's type is kept.
DirectoryEntry readDirectoryLines(LineColumns first, LineColumns second,
                                  int sequence);

// The value of one fixed-width directory field: leading white space, an
// optional sign, then the digits up to the first other character; 0 when
// there is no digit. The field ends early at a NUL.
int fieldValue(std::string_view columns);
// The same rule without the shortcut for the common form (blanks, then
// digits to the end of the field) that fieldValue() takes first.
int fieldValueOfAnyForm(std::string_view columns);

// --- Writing ---

// How the two D lines of one entry are written.
struct DirectoryLayout {
  std::int64_t parameterPointer = 0;  // The renumbered pointer.
  bool zeroPaddedStatus = false;      // "%8.8ld" instead of "%8ld".
  bool forceSubscript = false;        // Written even when it is 0.
  std::string_view lineEnd = "\n";
};

// Room for the two lines of any entry: fields that widen included.
inline constexpr std::size_t kDirectoryLinesRoom = 1024;

// Writes the two D lines of `entry` into `out` (kDirectoryLinesRoom bytes)
// and returns their length. Each field is "%8ld" (a value wider than its
// columns widens the line), the sequence numbers "%7ld".
std::size_t formatDirectoryLines(const DirectoryEntry& entry,
                                 const DirectoryLayout& layout, char* out);

// The same for the common case, every value from 0 to 99999999, sequence
// numbers of up to seven digits and a status without zero padding, built
// without a field builder: this runs for every entry of a large file.
// Returns 0, having written nothing of use, when the entry is not such a
// case.
std::size_t formatPlainDirectoryLines(const DirectoryEntry& entry,
                                      const DirectoryLayout& layout, char* out);

}  // namespace surfmend

#endif  // SURFMEND_IGES_DIRECTORY_LINES_H_
