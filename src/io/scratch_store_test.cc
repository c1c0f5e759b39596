/*
 * Exercises ScratchStore through its public calls, with buffers from one byte to 8192 bytes and
 * once at the default size. Small buffers push even short texts through all three places a byte
 * can be: the file, a read window and the tail. The tests write at chosen offsets, read back and
 * compare with a known text, the longest of them with a string kept in step with the store. The
 * last test forces a failing write and expects the process to end with the storage error.
 */
#include "io/scratch_store.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <algorithm>
#include <csignal>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace surfmend {
namespace {

// The result is cut to what read() delivered, so a read that meets the end gives a shorter string,
// not one padded with zeros.
std::string readAt(ScratchStore& store, std::int64_t offset,
                   std::size_t count) {
  std::string text(count, '\0');
  store.seek(offset);
  text.resize(store.read(text.data(), count));
  return text;
}

void writeAt(ScratchStore& store, std::int64_t offset,
             const std::string& text) {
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
  // Of the 43 bytes, five blocks of 8 have gone to the file and the last three are still in the
  // tail.
  EXPECT_EQ(readAt(store, 40, 10), "dog");  // Short at the end.
  EXPECT_EQ(readAt(store, 100, 3), "");

  // Overwrite in the middle, backwards and forwards, mixed with reads.
  writeAt(store, 10, "BROWN");
  EXPECT_EQ(readAt(store, 4, 11), "quick BROWN");
  writeAt(store, 0, "THE");
  EXPECT_EQ(readAt(store, 0, 9), "THE quick");
  EXPECT_EQ(readAt(store, 31, 8), "the lazy");
  writeAt(store, 40, "cat and more");
  // The last write replaced "dog" in the tail, filled it to 8 bytes, flushed it and began a new
  // one: 52 bytes in all, 21 of them from offset 31.
  EXPECT_EQ(readAt(store, 31, 100), "the lazy cat and more");
}

TEST(ScratchStoreTest, ReadCharMeetsTheEnd) {
  ScratchStore store(4);
  store.create();
  writeAt(store, 0, "abcdef");
  store.seek(3);
  EXPECT_EQ(store.readChar(), 'd');
  EXPECT_EQ(store.readChar(), 'e');
  EXPECT_EQ(store.readChar(), 'f');
  EXPECT_EQ(store.readChar(), ScratchStore::kEnd);
  EXPECT_EQ(store.readChar(), ScratchStore::kEnd);
  store.seek(1LL << 40);
  EXPECT_EQ(store.readChar(), ScratchStore::kEnd);
  // The view is still the tail, which starts at 4. The cursor's distance from it, -4, turns into a
  // huge unsigned number, so the read goes to a window.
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
    // The first two records fill the 16 bytes, and this read leaves the view on the tail. The
    // third record flushes and reuses that buffer; if flush() kept the view, the next read would
    // begin with "record2;".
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
  // Byte 255 must not come back as -1, which is kEnd.
  for (int c = 0; c < 256; ++c) EXPECT_EQ(store.readChar(), c);
}

// Random positioned reads and writes against a plain string: every mix of
// window hits, window reloads, tail appends and writes below the tail.
TEST(ScratchStoreTest, MatchesAPlainStringUnderRandomAccess) {
  // Sizes of a page and more start windows on the page boundary before a
  // read.
  for (const std::size_t bufferSize :
       {1UL, 7UL, 64UL, 1000UL, 5000UL, 8192UL}) {
    SCOPED_TRACE(bufferSize);
    ScratchStore store(bufferSize);
    store.create();
    std::string model;
    std::mt19937 random(42);
    for (int step = 0; step < 3000; ++step) {
      const auto size = static_cast<std::int64_t>(model.size());
      const std::int64_t at =
          std::uniform_int_distribution<std::int64_t>(0, size + 5)(random);
      const auto count =
          std::uniform_int_distribution<std::size_t>(0, 300)(random);
      switch (random() % 4) {
        case 0: {  // append
          const std::string text(count, static_cast<char>('a' + step % 26));
          store.seekEnd();
          store.write(text.data(), text.size());
          model += text;
          break;
        }
        case 1: {  // overwrite, possibly running past the end
          if (at > size) break;
          const std::string text(count, static_cast<char>('A' + step % 26));
          writeAt(store, at, text);
          // With 10 bytes in the model, 5 written at 8 make it 13: two replaced, three appended.
          model.resize(
              std::max(model.size(), static_cast<std::size_t>(at) + count));
          model.replace(static_cast<std::size_t>(at), count, text);
          break;
        }
        case 2: {  // block read
          const std::string expected =
              at >= size ? ""
                         : model.substr(static_cast<std::size_t>(at), count);
          ASSERT_EQ(readAt(store, at, count), expected) << "step " << step;
          break;
        }
        default: {  // character reads
          store.seek(at);
          for (std::size_t i = 0; i < count % 40; ++i) {
            const std::size_t p = static_cast<std::size_t>(at) + i;
            const int expected = p < model.size()
                                     ? static_cast<unsigned char>(model[p])
                                     : ScratchStore::kEnd;
            ASSERT_EQ(store.readChar(), expected) << "step " << step;
          }
        }
      }
      ASSERT_EQ(store.size(), static_cast<std::int64_t>(model.size()));
    }
  }
}

TEST(ScratchStoreTest, WriteAfterAGapLeavesZeros) {
  ScratchStore store(8);
  store.create();
  writeAt(store, 0, "abc");
  // The tail's "abc" is flushed first, then "xyz" goes straight to offset 20, leaving bytes 3 to
  // 19 unwritten.
  writeAt(store, 20, "xyz");
  EXPECT_EQ(store.size(), 23);
  EXPECT_EQ(readAt(store, 0, 23), "abc" + std::string(17, '\0') + "xyz");
}

#if !defined(_WIN32)
// A file-size limit makes the kernel refuse the write (EFBIG). POSIX only:
// Windows has no such limit.
void writePastAFileSizeLimit() {
  // By default this signal would kill the process before the write could return its error.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = 4096;
  setrlimit(RLIMIT_FSIZE, &limit);
  ScratchStore store(1024);
  store.create();
  const std::string block(1000, 'x');
  // Four flushes of 1024 bytes reach the limit exactly; the fifth, during the sixth block, fails.
  for (int i = 0; i < 100; ++i) store.write(block.data(), block.size());
  store.flush();
}

TEST(ScratchStoreDeathTest, FailedWriteIsTheTemporaryStorageError) {
  // The statement runs in a child process, so the lowered limit and the ignored signal don't reach
  // the other tests.
  EXPECT_EXIT(writePastAFileSizeLimit(), testing::ExitedWithCode(1),
              "^Error, unable to use temporary storage.\n$");
}
#endif

}  // namespace
}  // namespace surfmend
