#ifndef SURFMEND_IO_SCRATCH_STORE_H_
#define SURFMEND_IO_SCRATCH_STORE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "io/aligned_buffer.h"
#include "platform/unique_fd.h"

namespace surfmend {

// Bytes that a scratch store serves as its first part, kept elsewhere and
// never written through the store.
class ScratchPrefix {
 public:
  // Copies the `count` bytes at `offset` into `data`, every one of them;
  // `inOrder` when they continue the bytes filled last.
  virtual void fill(char* data, std::size_t count, std::int64_t offset,
                    bool inOrder) = 0;

 protected:
  ScratchPrefix() = default;
  ScratchPrefix(const ScratchPrefix&) = default;
  ScratchPrefix& operator=(const ScratchPrefix&) = default;
  ~ScratchPrefix() = default;
};

// A scratch store: an anonymous file in the platform's temporary folder
// (platform::createScratchFile), readable by us alone and without a name,
// so it vanishes however the run ends. All positioned access to a store goes
// through here.
//
// Three buffers keep system calls rare. Appends collect in a tail buffer
// that goes to the file in one block when full. Reads are served by two
// windows onto the file, so that a reader moving between two regions (an
// entity's data and the records appended after it) does not reload either:
// a read that runs off the end of a window goes on in that window, any
// other read takes the least recently used one, from the page boundary at
// or before the read. A window moved into the first part fills only a
// little at first: a reader that jumps there mostly wants one record. Writes
// below the tail go straight to the file and into any window that holds them.
//
// Any failure of the file underneath ends the run with the temporary-storage
// error: the rest of the tool relies on every write having landed.
// Not copyable: it owns the file and the buffers.
class ScratchStore {
 public:
  // Three buffers of this size: 384 KiB a store at the most.
  static constexpr std::size_t kDefaultBufferSize = std::size_t{128} * 1024;
  // What readChar() returns at the end of the stored data.
  static constexpr int kEnd = -1;

  explicit ScratchStore(std::size_t bufferSize = kDefaultBufferSize);
  ScratchStore(const ScratchStore&) = delete;
  ScratchStore& operator=(const ScratchStore&) = delete;

  // Creates the anonymous file, empty. A store that was already created is
  // left as it is.
  void create();
  // Makes `source` the store's first `bytes` bytes, read through the
  // windows as the file's are; what is written goes after them, into the
  // file. Only on an empty store, which is then positioned at its end;
  // `source` must outlive it.
  void startWith(ScratchPrefix& source, std::int64_t bytes);

  // Positions the store. An offset past the end is allowed: reads there
  // meet the end, and a write there extends the store.
  void seek(std::int64_t offset) { cursor = offset < 0 ? 0 : offset; }
  void seekEnd() { cursor = size(); }
  std::int64_t position() const { return cursor; }
  std::int64_t size() const {
    return fileSize + static_cast<std::int64_t>(tailFill);
  }

  // The next byte as 0..255, or kEnd at the end of the stored data (the
  // position then stays where it is).
  int readChar() {
    const auto offset = static_cast<std::uint64_t>(cursor - viewStart);
    if (offset < viewLength) {
      ++cursor;
      return static_cast<unsigned char>(view[offset]);
    }
    return readCharSlow();
  }

  // Reads up to `count` bytes; fewer only at the end of the stored data.
  std::size_t read(char* data, std::size_t count) {
    // The common case, bytes all in the buffered run last found, inline.
    const auto offset = static_cast<std::uint64_t>(cursor - viewStart);
    if (offset < viewLength && count <= viewLength - offset) {
      std::memcpy(data, view + offset, count);
      cursor += static_cast<std::int64_t>(count);
      return count;
    }
    return readSlow(data, count);
  }
  void write(const char* data, std::size_t count) {
    // The common case, an append that fits the tail buffer, inline.
    if (cursor == size() && count <= capacity - tailFill && file.valid()) {
      std::memcpy(tail.get() + tailFill, data, count);
      tailFill += count;
      cursor += static_cast<std::int64_t>(count);
      return;
    }
    writeSlow(data, count);
  }

  // Hands the buffered appends to the file.
  void flush();

 private:
  struct Window {
    AlignedBuffer data;
    std::int64_t start = 0;
    std::size_t fill = 0;
    std::uint64_t lastUse = 0;
  };

  int readCharSlow();
  std::size_t readSlow(char* data, std::size_t count);
  void writeSlow(const char* data, std::size_t count);
  // Points the view at the buffered bytes from the cursor on; false at the
  // end of the stored data.
  bool locate();
  Window& windowFor(std::int64_t offset);
  void writeToFile(const char* data, std::size_t count, std::int64_t offset);
  void patchWindows(const char* data, std::size_t count, std::int64_t offset);

  UniqueFd file;
  // [0, prefixSize) is the prefix's; the file holds what follows.
  ScratchPrefix* prefix = nullptr;
  std::int64_t prefixSize = 0;
  std::size_t capacity;
  std::array<Window, 2> windows;
  std::uint64_t useCounter = 0;
  AlignedBuffer tail;  // Holds [fileSize, fileSize + tailFill).
  std::size_t tailFill = 0;
  // The end of the bytes not in the tail: the prefix and the file's.
  std::int64_t fileSize = 0;
  std::int64_t cursor = 0;
  // The buffered run the cursor was last found in: [viewStart, +viewLength).
  const char* view = nullptr;
  std::int64_t viewStart = 0;
  std::size_t viewLength = 0;
};

}  // namespace surfmend

#endif  // SURFMEND_IO_SCRATCH_STORE_H_
