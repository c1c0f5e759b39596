#ifndef SURFMEND_SCAN_PATH_WALK_H_
#define SURFMEND_SCAN_PATH_WALK_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/folder_listing.h"

namespace surfmend {

// One thing to report on: a file to scan, or a folder that could not be
// read.
struct WalkItem {
  std::string path;
  bool unreadableFolder = false;
  std::size_t root = 0;  // The PATH argument it was found under.
  // Where its path below that argument begins: the name of a file given
  // as an argument, the rest of a path found in a folder.
  std::size_t relativeStart = 0;
  // A PATH argument that is a pipe, a device or a socket, which could hold
  // a worker for ever (and which a worker could not open again anyway).
  bool notStored = false;

  std::string_view relative() const {
    const std::string_view whole = path;
    return whole.substr(relativeStart);
  }
};

// The files that the PATH arguments name, in the order they are reported:
// the arguments in their order; a folder searched recursively for files
// named *.igs, *.iges or *.ige (in any letter case), in byte order of
// their paths. Symbolic links to files are taken, links to folders are
// not followed. An argument that is no folder is taken as a file, whatever
// its name, and whether or not it exists. Holds one listing for each level
// of folders it is in.
class PathWalk {
 public:
  explicit PathWalk(std::vector<std::string> arguments);

  // The next item; false at the end.
  bool next(WalkItem& item);
  // The folder the walk leaves out, with all below it (--repair-into's).
  void leaveOut(const platform::FileIdentity& folder) {
    excluded = folder;
    excluding = true;
  }

  // Whether `name` ends in .igs, .iges or .ige, in any letter case.
  static bool isModelFileName(const std::string& name);

 private:
  struct Level {
    std::string path;  // Ends in a separator.
    std::vector<FolderEntry> entries;
    std::size_t next = 0;
  };

  // Starts a folder's level; false when the folder cannot be read.
  bool enter(const std::string& folder);

  bool isLeftOut(const std::string& folder) const;

  std::vector<std::string> roots;
  std::size_t nextRoot = 0;
  std::vector<Level> levels;
  std::size_t rootPrefix = 0;  // The current root folder's, with its separator.
  platform::FileIdentity excluded;
  bool excluding = false;
};

}  // namespace surfmend

#endif  // SURFMEND_SCAN_PATH_WALK_H_
