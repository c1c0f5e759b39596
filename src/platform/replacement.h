#ifndef SURFMEND_PLATFORM_REPLACEMENT_H_
#define SURFMEND_PLATFORM_REPLACEMENT_H_

#include <array>
#include <csignal>
#include <string>

#include "platform/unique_fd.h"

namespace surfmend::platform {

// A new file in the folder of the run's output that takes the output's name
// only once it is complete: nothing touches the name before the result
// exists, so whatever ends the run, a reader of that name sees the file as
// it was, then the whole new one, and nothing in between.
// replacement_posix.cc and replacement_windows.cc each implement it.
//
// Until it is installed it has no name where the platform allows
// (otherwise a hidden one, hidden_name.h), and the system frees it if the
// process dies; an interruption removes a hidden name (discardCurrent()).
// One at a time per process. Not copyable: it owns the new file.
class Replacement {
 public:
  // What create() found.
  enum class Route {
    kReplace,  // The new file is made; install() gives it the name.
    kInPlace,  // The output must be written where it is (see create()).
    kRefused,  // There is no output, and its folder takes no new file.
  };

  Replacement() = default;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  // One that was made but not installed is removed.
  ~Replacement();

  // Makes the new file for the output `name`, without creating, opening
  // for writing or changing anything under that name: in the folder of the
  // file the name leads to (through a symbolic link, which stays a link).
  // It gets what a new file there gets when there is no output; else the
  // output's permission bits, owner and group, and it must then end up
  // with the output's extended attributes and access-control list as they
  // are (a folder's default ACL gives it the same as the output's). The
  // output is written in place instead when it is no regular file, has
  // more than one link, cannot be written, has an owner, group, ACL or
  // attributes that the new file cannot get, or lies in a folder that takes
  // a new file but refuses a rename (append-only); or when its folder
  // takes no new file at all.
  Route create(const char* name);
  // Makes the new file for `relative` (names joined by '/' or the
  // platform's separator) below the mirror folder `root`, the way a mirror
  // is written: folders below `root` are made as needed, and nothing below
  // it that is a symbolic link is followed (such a link where a folder or
  // the file goes refuses the file); a file that stands at the place is
  // replaced, also when it has other hard links, whose names keep their
  // bytes. `name` is the whole path, for the platforms that work by path
  // (Windows looks at each folder by its path before it goes through it).
  // kReplace, or kRefused.
  Route createInMirror(const char* root, const char* relative,
                       const char* name);
  // Whether the name the new file will take holds a regular file of one
  // byte or more now.
  bool nameHoldsData() const;
  // The new file, open for writing; -1 before create() and after install().
  int descriptor() const { return file.get(); }
  // Closes the complete file and gives it the output's name in one step,
  // replacing whatever stands there then. False when the close or the
  // rename failed: the new file is gone then, and the name still leads to
  // what it led to.
  bool install();
  // After a failed install(): whether the system refused the rename
  // because another program has the output open (Windows).
  bool refusedInUse() const { return inUse; }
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
  bool unnamed = false;     // Made without a name, to be linked in at the end.
  bool intoMirror = false;  // Made by createInMirror().
#endif
  // A hidden name exists now: read by discardCurrent().
  volatile std::sig_atomic_t named = 0;
  bool inUse = false;
};

}  // namespace surfmend::platform

#endif  // SURFMEND_PLATFORM_REPLACEMENT_H_
