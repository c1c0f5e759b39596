/*
 * Fills a folder with model files that are awkward to handle, then runs surfmend on each of them
 * to learn the right answer. makeModelTree() writes the files first, lists them with filesBelow(),
 * and turns each run's exit status, messages and output into the entries of the ModelTree.
 * readAt() and writeAt() carry the bytes, going through a short-named copy when a path is long.
 * Nothing about the outcomes is fixed here: they follow from what the tool does.
 */
#include "support/model_tree.h"

#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/folder_listing.h"
#include "support/test_support.h"

namespace surfmend::testing_support {
namespace {

const std::string kSep(1, pathSeparator());

std::string bracket() { return readFile(SURFMEND_EXAMPLES "/bracket.igs"); }
std::string sound() {
  return readFile(SURFMEND_TEST_DATA "/n1_zero_pto_set.expected.igs");
}

// Past 260 characters only the file system calls of std::filesystem reach
// a file on Windows: such a file is read and written through a copy.
std::filesystem::path near() {
  // copy_file() fails when its target exists, so a copy left from an earlier call has to go first;
  // removing a file that is not there is no error.
  std::filesystem::path path = std::filesystem::u8path(tempPath(".near"));
  std::filesystem::remove(path);
  return path;
}

// Has to cover the endings that makeModelTree() gives its models: one it does not know would be
// missing from `files` and `expected`.
bool isModelName(const std::string& name) {
  return name.ends_with("igs") || name.ends_with("IGS") ||
         name.ends_with("iges") || name.ends_with("ige");
}

// Lines after the banner, each ending in "\n", with `input` as kInputPath.
std::string messagesOf(const std::string& err, const std::string& input) {
  // After 14 line ends `at` stands on the first character behind the banner. With fewer lines it
  // becomes npos, and the messages are empty.
  std::size_t at = 0;
  for (int line = 0; line < 14 && at != std::string::npos; ++line) {
    at = err.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  std::string messages = at == std::string::npos ? "" : err.substr(at);
  // `input` must not be empty, or this would not end. With the path replaced, messages can be
  // compared between runs that name the file differently.
  for (std::size_t found = messages.find(input); found != std::string::npos;
       found = messages.find(input, found)) {
    messages.replace(found, input.size(), kInputPath);
  }
  return messages;
}

}  // namespace

std::string utf8(const std::filesystem::path& path) {
  // u8string() gives char8_t characters, which do not convert to std::string, so the bytes are
  // copied as they are.
  const std::u8string text = path.u8string();
  return {reinterpret_cast<const char*>(text.data()), text.size()};
}

std::string readAt(const std::filesystem::path& path) {
  // Counts UTF-8 bytes, which are never fewer than Windows's UTF-16 units, so the copy is made
  // early rather than late. The path from tempPath() must itself stay within 250 bytes, or the
  // recursion would not end.
  if (utf8(path).size() > 250) {
    const std::filesystem::path copy = near();
    std::filesystem::copy_file(path, copy);
    return readAt(copy);
  }
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened fails the test and reads as empty.
  EXPECT_TRUE(in.good()) << utf8(path);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void writeAt(const std::string& path, const std::string& contents) {
  if (path.size() > 250) {
    const std::filesystem::path copy = near();
    writeAt(utf8(copy), contents);
    // A long `path` must not exist yet, as copy_file() does not overwrite; a short one is replaced
    // below.
    std::filesystem::copy_file(copy, std::filesystem::u8path(path));
    return;
  }
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  EXPECT_TRUE(out.good()) << path;
}

std::map<std::string, std::string> filesBelow(const std::string& folder) {
  std::map<std::string, std::string> files;
  const std::filesystem::path top = std::filesystem::u8path(folder);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
    // Follows links, so one that leads nowhere is not a regular file and is passed over.
    if (!entry.is_regular_file()) continue;
    files[utf8(std::filesystem::relative(entry.path(), top))] =
        readAt(entry.path());
  }
  return files;
}

ModelTree makeModelTree(const std::string& top) {
  ModelTree tree;
  tree.top = top;
  makeDirectories(top);
  const std::string defective = bracket();
  // Cut short in its parameter section: repaired as far as it goes, with
  // warnings that must not pass unseen.
  const std::size_t parameters = defective.find("P      1");
  // Keeps the text through the end of the line that holds the match, its line feed included.
  const std::string cutShort =
      defective.substr(0, defective.find('\n', parameters) + 1);
  // Percent, "!", "&" and "^" mean something to a batch file, blanks and quotes to a shell, and a
  // leading dash looks like an option.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"100% part.igs", defective},
      {"a" + kSep + "b!c&d^e.IGS", defective},
      // Windows takes no double quote in a name.
      {"a" + kSep + (kSep == "/" ? "quote'd \"x\".iges" : "quote'd x.iges"),
       sound()},
      {"caf\xc3\xa9" + kSep + "-dash.ige", defective},
      {"a" + kSep + "deeper" + kSep + "sound.igs", sound()},
      {"a" + kSep + "cut.igs", defective.substr(0, 2000)},
      {"short.igs", cutShort},
  };
  for (const auto& [name, bytes] : files) {
    const std::string path = top + kSep + name;
    makeDirectories(utf8(std::filesystem::u8path(path).parent_path()));
    writeAt(path, bytes);
  }
  // The folders stay within 260 characters, the file's path does not.
  std::string deep = top + kSep + "d";
  while (deep.size() < 220) deep += kSep + "folder";
  makeDirectories(deep);
  // When `deep` starts out shorter than 220 characters, it ends at 220 to 226, since each step
  // adds 7. The separator, 60 letters and "-deep.igs" add 70, which makes 290 to 296.
  const std::string deepFile = deep + kSep + std::string(60, 'n') + "-deep.igs";
  EXPECT_GT(deepFile.size(), 260U);
  writeAt(deepFile, defective);
  // Drops the separator too, so that the name matches the keys of filesBelow().
  tree.deepFile = deepFile.substr(top.size() + 1);
  writeAt(top + kSep + "notes.txt", defective);  // Not a model.
  // A link with a model's name that leads nowhere: no file to read.
  std::error_code linked;
  std::filesystem::create_symlink(
      std::filesystem::u8path(top + kSep + "gone"),
      std::filesystem::u8path(top + kSep + "gone.igs"), linked);
  std::vector<std::string> models;
  for (const auto& [relative, bytes] : filesBelow(top)) {
    if (isModelName(relative)) models.push_back(relative);
  }
  // filesBelow() passes over the dangling link, so it is added by hand, and only if the system let
  // it be made.
  if (!linked) models.emplace_back("gone.igs");
  // What surfmend itself makes of each.
  for (const std::string& relative : models) {
    const std::string input = top + kSep + relative;
    const std::string output = tempPath(".expected.igs");
    // Whatever is read from this path after the run must come from this run, not from the model
    // before.
    std::filesystem::remove(std::filesystem::u8path(output));
    const CliResult run = runSurfmend({input, output});
    TreeFile& file = tree.files[relative];
    file.messages = messagesOf(run.err, input);
    if (run.exitStatus != 0) {
      ++tree.errors;
      file.outcome = "failed";
      // Leaves no entry in `expected`: a failed file has nothing in the mirror.
      continue;
    }
    const std::string repaired = readAt(std::filesystem::u8path(output));
    // A successful run with empty output means that nothing needed the repair; the source's own
    // bytes are then expected.
    file.outcome = repaired.empty() ? "copied" : "repaired";
    if (!repaired.empty()) ++tree.repaired;
    tree.expected[relative] =
        repaired.empty() ? readAt(std::filesystem::u8path(input)) : repaired;
  }
  return tree;
}

}  // namespace surfmend::testing_support
