#ifndef SURFMEND_DESKTOP_EXPLORER_VERB_H_
#define SURFMEND_DESKTOP_EXPLORER_VERB_H_

#include <string>
#include <string_view>

// "Repair with surfmend" in Explorer: what the verb writes, and what it
// says. surfmend-explorer runs surfmend on the file it is given, with the
// result beside it.
namespace surfmend::desktop {

// The name of the repaired file beside `path`: NAME.repaired.EXT, or
// NAME.repaired where the name has no extension.
std::wstring repairedName(std::wstring_view path);

// What the launcher says after surfmend's own messages, on standard output.
namespace messages {
inline constexpr char kRepaired[] = "\nThe repaired file is %s.\n";
inline constexpr char kNothingToRepair[] =
    "\n%s needs no repair: nothing was written.\n";
inline constexpr char kNotRepaired[] =
    "\n%s could not be repaired: the message above says why.\n";
inline constexpr char kCannotStart[] =
    "surfmend-explorer: cannot start surfmend.exe beside it.\n";
inline constexpr char kUsage[] = "Usage: surfmend-explorer FILE\n";
}  // namespace messages

}  // namespace surfmend::desktop

#endif  // SURFMEND_DESKTOP_EXPLORER_VERB_H_
