#include "scan/repair_plan.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// Where the folder `path` is, or would be once made: the longest part of
// it that exists, then what the rest would make of it. The part still to
// be made is new folders only, no links, so its ".." can be read by name;
// a ".." past them goes up from the part that exists.
std::string nearestExisting(const std::string& path) {
  // The end of each name in `path`, in order.
  std::vector<std::size_t> ends;
  for (std::size_t at = 0; at < path.size(); ++at) {
    if (!isSeparator(path[at]) &&
        (at + 1 == path.size() || isSeparator(path[at + 1]))) {
      ends.push_back(at + 1);
    }
  }
  std::string base = ".";
  std::size_t existing = 0;
  for (; existing < ends.size(); ++existing) {
    const std::string prefix = path.substr(0, ends[existing]);
    platform::FileIdentity identity;
    if (!platform::identifyPath(prefix.c_str(), identity)) break;
    base = prefix;
  }
  if (existing == 0 && !path.empty() && isSeparator(path.front())) {
    base = path.substr(0, 1);
  }
  int toMake = 0;
  for (std::size_t i = existing; i < ends.size(); ++i) {
    std::size_t start = ends[i];
    while (start > 0 && !isSeparator(path[start - 1])) --start;
    const std::string_view whole(path);
    const std::string_view name = whole.substr(start, ends[i] - start);
    platform::FileIdentity identity;
    if (name == ".") continue;
    if (name == "..") {
      if (toMake > 0) {
        --toMake;
      } else {
        base = joined(base, "..");
      }
    } else if (toMake == 0 &&
               platform::identifyPath(joined(base, name).c_str(), identity)) {
      base = joined(base, name);
    } else {
      ++toMake;
    }
  }
  return base;
}

// A folder beside the PATH `path`, to suggest for DIR: the PATH's own name
// with "-fixed", or one beside the current folder for "." and "..".
std::string besidePath(const std::string& path) {
  std::string base = path;
  while (base.size() > 1 && isSeparator(base.back())) base.pop_back();
  std::size_t cut = base.size();
  while (cut > 0 && !isSeparator(base[cut - 1])) --cut;
  const std::string_view whole(base);
  const std::string_view last = whole.substr(cut);
  if (last.empty() || last == "." || last == "..") {
    return joined(base, "../surfmend-fixed");
  }
  return base + "-fixed";
}

// The usage error for a DIR and a PATH that overlap.
std::string overlapping(const char* format, const std::string& folder,
                        const std::string& path) {
  return messages::formatted(format, folder.c_str(), path.c_str()) +
         messages::formatted(messages::kRepairFolderBeside,
                             besidePath(path).c_str());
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
  // DIR and the PATHs never overlap: a mirror written into what it reads
  // would overwrite the files it has yet to read, or read its own output.
  platform::FileIdentity into;
  const bool intoExists = platform::identifyPath(folder.c_str(), into);
  const std::string intoPlace = nearestExisting(folder);
  for (const std::string& path : paths) {
    if (intoExists && isOrLiesIn(path, into)) {
      return overlapping(messages::kRepairFolderIsScanned, folder, path);
    }
    platform::FileIdentity scanned;
    if (platform::identifyPath(path.c_str(), scanned) &&
        scanned.kind == platform::FileKind::kDirectory &&
        isOrLiesIn(intoPlace, scanned)) {
      return overlapping(messages::kRepairFolderInScanned, folder, path);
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
