/*
 * Checks the scratch store against strings held in memory, mostly with windows of 4 to 16 bytes,
 * so that short texts already force the window to move and flush. Both helpers seek before they
 * transfer, so their checks do not depend on where the last access left the cursor. The byte-value
 * test takes the default size, where all its data stays in one window.
 */
#include "iges/scratch_store.h"

#include <string>

#include <gtest/gtest.h>

namespace surfmend {
namespace {

// The string is cut to the bytes delivered, so a short read shows up as a shorter text.
std::string readAt(ScratchStore& store, std::int64_t offset, std::size_t count) {
  std::string text(count, '\0');
  store.seek(offset);
  text.resize(store.read(text.data(), count));
  return text;
}

void writeAt(ScratchStore& store, std::int64_t offset, const std::string& text) {
  store.seek(offset);
  store.write(text.data(), text.size());
}

// A tiny window makes every access cross buffer boundaries.
TEST(ScratchStoreTest, ReadsAndWritesAcrossWindowBoundaries) {
  ScratchStore store(8);
  store.create();
  const std::string text = "the quick brown fox jumps over the lazy dog";
  writeAt(store, 0, text);
  EXPECT_EQ(store.size(), static_cast<std::int64_t>(text.size()));
  EXPECT_EQ(readAt(store, 0, text.size()), text);
  EXPECT_EQ(readAt(store, 4, 5), "quick");
  EXPECT_EQ(readAt(store, 40, 10), "dog");  // Short at the end.
  EXPECT_EQ(readAt(store, 100, 3), "");

  // Overwrite in the middle, backwards and forwards, mixed with reads.
  writeAt(store, 10, "BROWN");
  EXPECT_EQ(readAt(store, 4, 11), "quick BROWN");
  writeAt(store, 0, "THE");
  EXPECT_EQ(readAt(store, 0, 9), "THE quick");
  EXPECT_EQ(readAt(store, 31, 8), "the lazy");
  // Replaces the last 3 bytes and adds 9: the store grows from 43 to 52 bytes, so the read at 31
  // yields 21.
  writeAt(store, 40, "cat and more");
  EXPECT_EQ(readAt(store, 31, 100), "the lazy cat and more");
}

TEST(ScratchStoreTest, ReadCharMeetsTheEnd) {
  ScratchStore store(4);
  store.create();
  writeAt(store, 0, "abcdef");
  // The write left the window at offset 4 with "ef"; offset 3 lies before it, so the first
  // readChar() loads "def" anew.
  store.seek(3);
  EXPECT_EQ(store.readChar(), 'd');
  EXPECT_EQ(store.readChar(), 'e');
  EXPECT_EQ(store.readChar(), 'f');
  EXPECT_EQ(store.readChar(), ScratchStore::kEnd);
  EXPECT_EQ(store.readChar(), ScratchStore::kEnd);
  store.seek(1LL << 40);
  EXPECT_EQ(store.readChar(), ScratchStore::kEnd);
  store.seek(0);
  EXPECT_EQ(store.readChar(), 'a');
}

TEST(ScratchStoreTest, AppendsAtTheEndAfterReading) {
  ScratchStore store(16);
  store.create();
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    const std::string record = "record" + std::to_string(i) + ";";
    store.seekEnd();
    store.write(record.data(), record.size());
    expected += record;
    ASSERT_EQ(readAt(store, 0, expected.size()), expected);
  }
}

TEST(ScratchStoreTest, ByteValuesPassUnchanged) {
  ScratchStore store;
  store.create();
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  writeAt(store, 0, all);
  store.seek(0);
  // Byte 0xFF has to come back as 255: as a signed char it would be -1, the value of kEnd.
  for (int c = 0; c < 256; ++c) EXPECT_EQ(store.readChar(), c);
}

}  // namespace
}  // namespace surfmend
