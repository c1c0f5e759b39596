#include "scan/repair_plan.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "platform/files.h"
#include "platform/folder_listing.h"
#include "scan/messages.h"
#include "scan/path_walk.h"

namespace surfmend {
namespace {

bool isSeparator(char c) { return c == '/' || c == pathSeparator(); }

std::string joined(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && !isSeparator(path.back())) path += pathSeparator();
  return path.append(name);
}

// Whether `path` is `folder`, or lies below it: the folders above `path`,
// up to the top, compared with `folder` by identity, whatever the names.
bool isOrLiesIn(const std::string& path, const platform::FileIdentity& folder) {
  std::string above = path;
  platform::FileIdentity previous;
  for (int level = 0; level < 4096; ++level) {
    platform::FileIdentity identity;
    if (!platform::identifyPath(above.c_str(), identity)) return false;
    if (identity.sameFileAs(folder)) return true;
    // The top is its own parent.
    if (level > 0 && identity.sameFileAs(previous)) return false;
    previous = identity;
    above = joined(above, "..");
  }
  return false;
}

// The file a PATH argument puts at `relative`: the argument itself when it
// is a file, else the file below it.
std::string fileAt(const std::string& argument, std::string_view relative) {
  platform::FileIdentity identity;
  const bool folder = platform::identifyPath(argument.c_str(), identity) &&
                      identity.kind == platform::FileKind::kDirectory;
  return folder ? joined(argument, relative) : argument;
}

}  // namespace

std::string problemWithRepairInto(const std::string& folder,
                                  const std::vector<std::string>& paths) {
  platform::FileIdentity into;
  if (platform::identifyPath(folder.c_str(), into)) {
    for (const std::string& path : paths) {
      if (isOrLiesIn(path, into)) {
        return messages::formatted(messages::kRepairFolderIsScanned,
                                   folder.c_str(), path.c_str());
      }
    }
  }
  if (paths.size() < 2) return {};
  PathWalk walk(paths);
  if (into.kind == platform::FileKind::kDirectory) walk.leaveOut(into);
  std::unordered_map<std::size_t, std::size_t> rootOfPlace;
  WalkItem item;
  while (walk.next(item)) {
    const std::size_t place = std::hash<std::string_view>{}(item.relative());
    const auto [found, added] = rootOfPlace.emplace(place, item.root);
    if (added || found->second == item.root) continue;
    const std::string other = fileAt(paths[found->second], item.relative());
    return messages::formatted(messages::kOnePlaceTwice, other.c_str(),
                               item.path.c_str(),
                               joined(folder, item.relative()).c_str());
  }
  return {};
}

bool makeFolders(const std::string& folder) {
  for (std::size_t at = 1; at < folder.size(); ++at) {
    // A drive's root ("C:\") is there already.
    if (isSeparator(folder[at]) && folder[at - 1] != ':') {
      static_cast<void>(platform::makeFolder(folder.substr(0, at).c_str()));
    }
  }
  return platform::makeFolder(folder.c_str());
}

void makeFoldersAbove(const std::string& file) {
  std::size_t last = file.size();
  while (last > 0 && !isSeparator(file[last - 1])) --last;
  if (last > 1) static_cast<void>(makeFolders(file.substr(0, last - 1)));
}

}  // namespace surfmend
