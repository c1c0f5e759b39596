#ifndef SURFMEND_PLATFORM_REPLACEMENT_H_
#define SURFMEND_PLATFORM_REPLACEMENT_H_

#include <array>
#include <csignal>
#include <string>

#include "platform/unique_fd.h"

namespace surfmend::platform {

// A new file beside the run's output that takes the output's name only
// once it is complete: whatever ends the run, a reader of that name sees
// the file as it was (emptied at open), then the whole new one, and
// nothing in between. replacement_posix.cc and replacement_windows.cc each
// implement it.
//
// Until it is installed it has no name where the platform allows
// (otherwise a hidden one, hidden_name.h), and the system frees it if the
// process dies; an interruption removes a hidden name (discardCurrent()).
// One at a time per process. Not copyable: it owns the new file.
class Replacement {
 public:
  Replacement() = default;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  // One that was made but not installed is removed.
  ~Replacement();

  // Makes the file for the output open as `output` under `name`: in the
  // folder of the file the name leads to (through a symbolic link, which
  // stays a link), with the output's permission bits, owner and group.
  // False, with nothing left behind, when the output must be written in
  // place: it is no regular file, has more than one link, carries extended
  // attributes or an access-control list that the new file would not have,
  // has an owner or group the new file cannot be given, or its folder takes
  // no new file.
  bool create(int output, const char* name);
  // The new file, open for writing; -1 before create() and after install().
  int descriptor() const { return file.get(); }
  // Closes the complete file and gives it the output's name in one step.
  // False when the close or the rename failed: the new file is gone then,
  // and the name still leads to the old file.
  bool install();
  // Removes the new file, when it was made and not installed.
  void discard();

  // Removes the hidden name of the replacement being written, if any.
  // Async-signal-safe: for the handler of an interruption.
  static void discardCurrent();

 private:
  struct Steps;  // The platform's steps, with access to the state.
  void forget();

  UniqueFd file;
#ifdef _WIN32
  std::wstring finalPath;  // The output's full path.
#else
  UniqueFd folder;                     // The folder of the output's name,
  std::string finalName;               // that name in it,
  std::array<char, 256> hiddenName{};  // and the new file's until installed.
  bool unnamed = false;                // Made without a name, to be linked in at the end.
#endif
  // A hidden name exists now: read by discardCurrent().
  volatile std::sig_atomic_t named = 0;
};

}  // namespace surfmend::platform

#endif  // SURFMEND_PLATFORM_REPLACEMENT_H_
