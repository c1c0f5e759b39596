#ifndef SURFMEND_DESKTOP_EXPLORER_VERB_H_
#define SURFMEND_DESKTOP_EXPLORER_VERB_H_

#include <string>
#include <string_view>

// "Repair with surfmend" in Explorer: what the verb writes, and what it
// says. surfmend-explorer runs surfmend on the file it is given, with the
// result beside it.
namespace surfmend::desktop {

// The name of the repaired file beside `path`: NAME.repaired.EXT, or
// NAME.repaired where the name has no extension; as the `number`th such
// name (from 2 on), NAME.repaired (2).EXT, as Explorer numbers copies.
std::wstring repairedName(std::wstring_view path, int number = 1);

// The first of those names that `taken` says is free, so that the verb
// never replaces or removes a file it did not make; empty when the first
// kMostNumbers are all taken.
inline constexpr int kMostNumbers = 1000;
template <typename Taken>
std::wstring freeRepairedName(std::wstring_view path, Taken&& taken) {
  for (int number = 1; number <= kMostNumbers; ++number) {
    std::wstring name = repairedName(path, number);
    if (!taken(name)) return name;
  }
  return {};
}

// What the launcher says after surfmend's own messages, on standard output.
namespace messages {
inline constexpr char kRepaired[] = "\nThe repaired file is %s.\n";
inline constexpr char kNothingToRepair[] =
    "\n%s needs no repair: nothing was written.\n";
inline constexpr char kNotRepaired[] =
    "\n%s could not be repaired: the message above says why.\n";
inline constexpr char kNoFreeName[] =
    "\n%s: every name for its repaired file is taken; nothing was written.\n";
inline constexpr char kCannotStart[] =
    "surfmend-explorer: cannot start surfmend.exe beside it.\n";
inline constexpr char kUsage[] = "Usage: surfmend-explorer FILE\n";
}  // namespace messages

}  // namespace surfmend::desktop

#endif  // SURFMEND_DESKTOP_EXPLORER_VERB_H_
