#ifndef SURFMEND_DESKTOP_PATH_LIST_H_
#define SURFMEND_DESKTOP_PATH_LIST_H_

#include <string>
#include <string_view>

// A Windows PATH value as the installer edits it: elements separated by
// ';', of which only those equal to the folder in question are touched.
// Every other element, empty ones and unexpanded %VAR% ones included,
// stays exactly as it stands, so that adding a folder and removing it
// again gives back the value byte for byte.
namespace surfmend::desktop {

// Whether `element` names `folder`: equal in any letter case, as Windows
// compares names, a trailing backslash aside.
bool namesFolder(std::wstring_view element, std::wstring_view folder);

// `value` with `folder` added as its last element, or unchanged when an
// element already names it.
std::wstring pathWith(std::wstring_view value, std::wstring_view folder);

// `value` with every element that names `folder` taken out, with its
// separator.
std::wstring pathWithout(std::wstring_view value, std::wstring_view folder);

}  // namespace surfmend::desktop

#endif  // SURFMEND_DESKTOP_PATH_LIST_H_
