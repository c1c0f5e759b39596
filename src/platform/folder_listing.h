#ifndef SURFMEND_PLATFORM_FOLDER_LISTING_H_
#define SURFMEND_PLATFORM_FOLDER_LISTING_H_

#include <string>
#include <vector>

namespace surfmend {

// What an entry of a folder leads to. A symbolic link counts as a file when
// it leads to a regular file, and as kBroken when it leads nowhere or into
// a loop; a link to a folder counts as kOther, so that a walk over folders
// never follows one and never loops. Devices, pipes and sockets are kOther
// too.
enum class EntryKind { kFile, kFolder, kBroken, kOther };

struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::kOther;
};

// The entries of `folder` (UTF-8 on Windows), "." and ".." left out, in no
// particular order. False when the folder cannot be opened or read to the
// end; `entries` then holds what was read.
bool listFolder(const std::string& folder, std::vector<FolderEntry>& entries);

// What the platform puts between a folder's path and an entry's name.
char pathSeparator();

}  // namespace surfmend

#endif  // SURFMEND_PLATFORM_FOLDER_LISTING_H_
