#ifndef SURFMEND_TESTS_SUPPORT_MODEL_TREE_H_
#define SURFMEND_TESTS_SUPPORT_MODEL_TREE_H_

#include <filesystem>
#include <map>
#include <string>

// A folder of model files as users send them, for every way of repairing a
// whole tree: names that a shell or a batch file trips over, sound,
// defective, damaged and unreadable files in sub-folders, and one deeper
// than 260 characters. What surfmend itself makes of each file is the
// answer every way must give.
namespace surfmend::testing_support {

// A path as the tool names it: UTF-8 on every platform.
std::string utf8(const std::filesystem::path& path);

// The bytes of a file, also one whose path is beyond 260 characters.
std::string readAt(const std::filesystem::path& path);
void writeAt(const std::string& path, const std::string& contents);

// Every regular file below `folder`, by its path below it, with its bytes.
std::map<std::string, std::string> filesBelow(const std::string& folder);

struct TreeFile {
  // "repaired", "copied" (nothing needed the repair) or "failed".
  std::string outcome;
  // surfmend's messages after its banner, with the input's path as
  // kInputPath wherever it names it.
  std::string messages;
};
inline constexpr char kInputPath[] = "<input>";

struct ModelTree {
  std::string top;
  // Path below `top` -> what goes to the mirror: the source's bytes for a
  // copy, surfmend's output for a repair; nothing for a failure.
  std::map<std::string, std::string> expected;
  // Path below `top` -> what surfmend made of it, for every model file.
  std::map<std::string, TreeFile> files;
  std::size_t errors = 0;
  std::size_t repaired = 0;
  // The file deeper than 260 characters, below `top`.
  std::string deepFile;
};

// Fills `top` (made when missing) with the tree.
ModelTree makeModelTree(const std::string& top);

}  // namespace surfmend::testing_support

#endif  // SURFMEND_TESTS_SUPPORT_MODEL_TREE_H_
