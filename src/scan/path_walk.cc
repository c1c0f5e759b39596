/*
 * Turns path arguments into items one call at a time, without listing the whole tree first. A
 * stack of levels keeps each open folder's filtered, sorted entries and the position in them, so
 * next() resumes where it stopped. The deepest level is worked first, and an empty stack moves on
 * to the next argument. A folder that cannot be listed becomes an item itself, and the walk goes
 * on after it.
 */
#include "scan/path_walk.h"

#include <algorithm>
#include <utility>

#include "platform/files.h"

namespace surfmend {
namespace {

bool endsWithSeparator(const std::string& path) {
  return !path.empty() &&
         (path.back() == '/' || path.back() == pathSeparator());
}

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `suffix` must already be in lower case, as only the name is folded: "PART.IGS" matches ".igs",
// but nothing would match ".IGS".
bool endsWithFolded(const std::string& name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const std::size_t start = name.size() - suffix.size();
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (lowerAscii(name[start + i]) != suffix[i]) return false;
  }
  return true;
}

// A folder sorts as its name and a separator: everything in it then comes
// exactly where its paths sort among the other paths of its parent.
std::string sortKey(const FolderEntry& entry) {
  // With '/' as separator, folder "a" sorts as "a/", after the file "a.igs" because '.' comes
  // before '/', just as "a/x.igs" does.
  return entry.kind == EntryKind::kFolder ? entry.name + pathSeparator()
                                          : entry.name;
}

bool isFolder(const std::string& path) {
  platform::FileIdentity identity;
  return platform::identifyPath(path.c_str(), identity) &&
         identity.kind == platform::FileKind::kDirectory;
}

}  // namespace

PathWalk::PathWalk(std::vector<std::string> arguments)
    : roots(std::move(arguments)) {}

bool PathWalk::isModelFileName(const std::string& name) {
  return endsWithFolded(name, ".igs") || endsWithFolded(name, ".iges") ||
         endsWithFolded(name, ".ige");
}

bool PathWalk::enter(const std::string& folder) {
  Level level;
  level.path = endsWithSeparator(folder) ? folder : folder + pathSeparator();
  // Fails before anything is pushed, so the caller's stack is as it was.
  if (!listFolder(folder, level.entries)) return false;
  // A model file's name that leads nowhere is that file's error, so that a
  // folder of broken links never passes for a sound archive.
  std::erase_if(level.entries, [](const FolderEntry& entry) {
    return entry.kind == EntryKind::kOther ||
           (entry.kind != EntryKind::kFolder && !isModelFileName(entry.name));
  });
  std::vector<std::pair<std::string, FolderEntry>> keyed;
  keyed.reserve(level.entries.size());
  for (FolderEntry& entry : level.entries) {
    // std::move is only a cast here: the key is made from the intact entry whichever argument is
    // evaluated first.
    keyed.emplace_back(sortKey(entry), std::move(entry));
  }
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    level.entries[i] = std::move(keyed[i].second);
  }
  levels.push_back(std::move(level));
  return true;
}

// The last name of a path given as an argument.
std::size_t nameStart(const std::string& path) {
  // Trailing separators are skipped: "a/b/" gives 2, the start of "b/". A lone "/" is kept and
  // gives 1, an empty name.
  std::size_t end = path.size();
  while (end > 1 && endsWithSeparator(path.substr(0, end))) --end;
  const std::size_t separator = path.find_last_of(
      pathSeparator() == '/' ? std::string("/")
                             : std::string("/") + pathSeparator(),
      end - 1);
  return separator == std::string::npos ? 0 : separator + 1;
}

bool PathWalk::isLeftOut(const std::string& folder) const {
  platform::FileIdentity identity;
  return excluding && platform::identifyPath(folder.c_str(), identity) &&
         identity.sameFileAs(excluded);
}

bool PathWalk::next(WalkItem& item) {
  for (;;) {
    if (levels.empty()) {
      if (nextRoot == roots.size()) return false;
      // From here on nextRoot is one past the argument being walked, hence the nextRoot - 1 in the
      // items found below it.
      const std::size_t index = nextRoot++;
      const std::string& root = roots[index];
      if (!isFolder(root)) {
        platform::FileIdentity identity;
        item = {root, false, index, nameStart(root)};
        item.notStored = platform::identifyPath(root.c_str(), identity) &&
                         identity.kind != platform::FileKind::kRegular;
        return true;
      }
      if (!enter(root)) {
        item = {root, true, index, nameStart(root)};
        return true;
      }
      // For the argument "models" this is 7, the length of "models/", so "models/a/x.igs" reads as
      // "a/x.igs" relative to it.
      rootPrefix = levels.back().path.size();
      continue;
    }
    Level& level = levels.back();
    if (level.next == level.entries.size()) {
      levels.pop_back();
      continue;
    }
    // The position moves on before the folder is entered, so the parent resumes after it once its
    // level is popped, and an unreadable folder is reported once.
    const FolderEntry& entry = level.entries[level.next++];
    std::string path = level.path + entry.name;
    if (entry.kind != EntryKind::kFolder) {
      item = {std::move(path), false, nextRoot - 1, rootPrefix};
      return true;
    }
    if (isLeftOut(path)) continue;
    // `level` may move once a level is added.
    if (!enter(path)) {
      item = {std::move(path), true, nextRoot - 1, rootPrefix};
      return true;
    }
  }
}

}  // namespace surfmend
