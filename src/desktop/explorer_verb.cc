/*
 * Builds the repaired file's name from the path's text alone, without looking at the disk.
 */
#include "desktop/explorer_verb.h"

namespace surfmend::desktop {

std::wstring repairedName(std::wstring_view path, int number) {
  const std::wstring mark =
      number <= 1 ? std::wstring(L".repaired")
                  : L".repaired (" + std::to_wstring(number) + L")";
  const std::size_t folder = path.find_last_of(L"\\/");
  const std::size_t nameStart =
      folder == std::wstring_view::npos ? 0 : folder + 1;
  // The search covers the whole path, so in C:\models.d\part it finds the folder's dot at 9,
  // before nameStart at 12.
  const std::size_t dot = path.rfind(L'.');
  // A leading dot starts the name, not an extension.
  if (dot == std::wstring_view::npos || dot <= nameStart) {
    return std::wstring(path) + mark;
  }
  return std::wstring(path.substr(0, dot)) + mark +
         std::wstring(path.substr(dot));
}

}  // namespace surfmend::desktop
