#ifndef SURFMEND_IGES_DIRECTORY_ENTRY_H_
#define SURFMEND_IGES_DIRECTORY_ENTRY_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace surfmend {

// One directory entry (two D lines) as plain fields. It owns nothing, so
// copying or storing it is a plain copy; the directory store holds exactly
// these fields, one fixed-size slot per entry.
struct DirectoryEntry {
  int sequence = 0;  // Of its first D line, counted by position: 1, 3, 5...
  int entityType = 0;
  int parameterPointer = 0;
  int structure = 0;
  int lineFont = 0;
  int level = 0;
  int view = 0;
  int transform = 0;
  int labelDisplay = 0;
  // The status number's four two-digit groups.
  std::uint8_t blankStatus = 0;
  std::uint8_t subordinateSwitch = 0;
  std::uint8_t entityUse = 0;
  std::uint8_t hierarchy = 0;
  int lineWeight = 0;
  int color = 0;
  int parameterLineCount = 0;
  int form = 0;
  // Columns 57-64 of the second line as they stand, ending early at a NUL.
  std::array<char, 9> label{};
  int subscript = 0;

  // Splits a status number into its four groups, each kept as its low byte.
  void setStatus(int status);
  // The status number the four groups recombine to.
  long statusNumber() const;
  std::string_view labelText() const;
  void setLabel(std::string_view columns);

  // Field by field, the sequence number included.
  bool operator==(const DirectoryEntry&) const = default;
};

}  // namespace surfmend

#endif  // SURFMEND_IGES_DIRECTORY_ENTRY_H_
