/*
 * Edits a PATH value as plain text. Adding and removing both split the value at each ';' and ask
 * namesFolder about one element at a time; no element is trimmed, unquoted or expanded, so what is
 * kept can be joined again unchanged.
 */
#include "desktop/path_list.h"

#include <vector>

namespace surfmend::desktop {
namespace {

// n separators give n + 1 elements, empty ones included: ";a;" gives "", "a" and "". The views
// point into the caller's text.
std::vector<std::wstring_view> elementsOf(std::wstring_view value) {
  std::vector<std::wstring_view> elements;
  for (;;) {
    const std::size_t separator = value.find(L';');
    elements.push_back(value.substr(0, separator));
    if (separator == std::wstring_view::npos) return elements;
    value.remove_prefix(separator + 1);
  }
}

wchar_t folded(wchar_t c) {
  return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

std::wstring_view withoutTrailingBackslash(std::wstring_view name) {
  if (name.size() > 1 && name.back() == L'\\') name.remove_suffix(1);
  return name;
}

}  // namespace

bool namesFolder(std::wstring_view element, std::wstring_view folder) {
  element = withoutTrailingBackslash(element);
  folder = withoutTrailingBackslash(folder);
  // An empty folder matches nothing, so empty elements stay.
  if (element.size() != folder.size() || folder.empty()) return false;
  for (std::size_t i = 0; i < element.size(); ++i) {
    if (folded(element[i]) != folded(folder[i])) return false;
  }
  return true;
}

std::wstring pathWith(std::wstring_view value, std::wstring_view folder) {
  if (value.empty()) return std::wstring(folder);
  for (const std::wstring_view element : elementsOf(value)) {
    if (namesFolder(element, folder)) return std::wstring(value);
  }
  std::wstring result(value);
  result += L';';
  result += folder;
  return result;
}

std::wstring pathWithout(std::wstring_view value, std::wstring_view folder) {
  std::wstring result;
  // A flag, because a result that is still empty may already hold an empty first element: without
  // it ";b" would come back as "b".
  bool first = true;
  for (const std::wstring_view element : elementsOf(value)) {
    if (namesFolder(element, folder)) continue;
    if (!first) result += L';';
    result += element;
    first = false;
  }
  return result;
}

}  // namespace surfmend::desktop
