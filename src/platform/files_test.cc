#include "platform/files.h"

#include <gtest/gtest.h>

namespace surfmend::platform {
namespace {

FileIdentity aFile() {
  FileIdentity identity;
  identity.volume = 7;
  identity.index = 1234;
  identity.kind = FileKind::kRegular;
  identity.size = 5000;
  identity.modified = 1700000000123456789;
  identity.changed = 1700000000987654321;
  identity.born = 1690000000000000000;
  return identity;
}

// One file under two names, one file through two mounts, and two files that
// only look alike.
TEST(FilesTest, SameFileAsTellsOneFileFromItsLookAlikes) {
  struct Case {
    const char* what;
    void (*change)(FileIdentity&);
    bool same;
  };
  const Case cases[] = {
      {"the same file", [](FileIdentity&) {}, true},
      {"another index", [](FileIdentity& f) { ++f.index; }, false},
      {"the same file through a second mount (FUSE, NFS)",
       [](FileIdentity& f) { f.volume = 8; }, true},
      {"the mirror keeps no birth time",
       [](FileIdentity& f) {
         f.volume = 8;
         f.born = 0;
       },
       true},
      // cp -p onto another fresh file system: same index, size and time
      // of the last write, but a change time of its own.
      {"a cp -p copy on another file system",
       [](FileIdentity& f) {
         f.volume = 8;
         f.changed += 1;
       },
       false},
      {"a copy born at another time",
       [](FileIdentity& f) {
         f.volume = 8;
         f.born += 1;
       },
       false},
      {"another size on another volume",
       [](FileIdentity& f) {
         f.volume = 8;
         ++f.size;
       },
       false},
      {"a pipe on another volume",
       [](FileIdentity& f) {
         f.volume = 8;
         f.kind = FileKind::kPipe;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileIdentity other = aFile();
    c.change(other);
    EXPECT_EQ(aFile().sameFileAs(other), c.same);
    EXPECT_EQ(other.sameFileAs(aFile()), c.same);
  }
}

// Any write or change since, or another file in its place: not unchanged.
TEST(FilesTest, UnchangedSinceSeesEveryField) {
  const std::pair<const char*, void (*)(FileIdentity&)> changes[] = {
      {"volume", [](FileIdentity& f) { ++f.volume; }},
      {"index", [](FileIdentity& f) { ++f.index; }},
      {"size", [](FileIdentity& f) { ++f.size; }},
      {"last write", [](FileIdentity& f) { ++f.modified; }},
      {"last change", [](FileIdentity& f) { ++f.changed; }},
  };
  EXPECT_TRUE(unchangedSince(aFile(), aFile()));
  for (const auto& [field, change] : changes) {
    SCOPED_TRACE(field);
    FileIdentity now = aFile();
    change(now);
    EXPECT_FALSE(unchangedSince(now, aFile()));
  }
}

}  // namespace
}  // namespace surfmend::platform
