#ifndef SURFMEND_SCAN_REPAIR_PLAN_H_
#define SURFMEND_SCAN_REPAIR_PLAN_H_

#include <string>
#include <vector>

namespace surfmend {

// The checks --repair-into DIR makes before anything is written: DIR is
// not a PATH, holds none and lies inside none (DIR need not exist yet:
// where it would be made counts), and no two files found under the PATHs
// would go to one place under DIR. Folders are compared by identity, so
// "..", links and letter case change nothing. The message of the first problem
// found, ready to print before the usage line; empty when there is none.
//
// Finding two files with one place walks every PATH once beforehand, when
// there is more than one, and keeps a hash of each file's place.
std::string problemWithRepairInto(const std::string& folder,
                                  const std::vector<std::string>& paths);

// Makes `folder` and the folders above it that are missing; false when it
// is not a folder at the end.
bool makeFolders(const std::string& folder);
// Makes the folders above `file` that are missing: one that cannot be
// made shows as the file's own error when it is written.
void makeFoldersAbove(const std::string& file);

}  // namespace surfmend

#endif  // SURFMEND_SCAN_REPAIR_PLAN_H_
