/*
 * Converts a status number to four byte-sized groups and back, and keeps the label as
 * NUL-terminated text.
 */
#include "iges/directory_entry.h"

#include <cstdint>
#include <cstring>

namespace surfmend {

void DirectoryEntry::setStatus(int status) {
  // Held in 64 bits so that no product or difference can overflow.
  long long rest = status;
  blankStatus = static_cast<std::uint8_t>(rest / 1000000);
  // Subtracts the stored byte, not the quotient: -99999999 gives -99, kept as 157, which leaves
  // -256999999 for the next group.
  rest -= static_cast<long long>(blankStatus) * 1000000;
  subordinateSwitch = static_cast<std::uint8_t>(rest / 10000);
  rest -= static_cast<long long>(subordinateSwitch) * 10000;
  entityUse = static_cast<std::uint8_t>(rest / 100);
  hierarchy = static_cast<std::uint8_t>(rest - 100 * (rest / 100));
}

long DirectoryEntry::statusNumber() const {
  return static_cast<long>(blankStatus) * 1000000 +
         static_cast<long>(subordinateSwitch) * 10000 +
         static_cast<long>(entityUse) * 100 + static_cast<long>(hierarchy);
}

std::string_view DirectoryEntry::labelText() const {
  return {label.data(), std::strlen(label.data())};
}

void DirectoryEntry::setLabel(std::string_view columns) {
  label.fill('\0');
  std::size_t i = 0;
  // Stopping one short of the array keeps its last byte NUL, which the strlen in labelText()
  // relies on.
  while (i < columns.size() && i + 1 < label.size() && columns[i] != '\0') {
    label[i] = columns[i];
    ++i;
  }
}

}  // namespace surfmend
