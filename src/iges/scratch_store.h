#ifndef SURFMEND_IGES_SCRATCH_STORE_H_
#define SURFMEND_IGES_SCRATCH_STORE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "iges/unique_fd.h"

namespace surfmend {

// A scratch store: an anonymous file in $TMPDIR (when it names a directory,
// else /tmp), readable by us alone and unlinked at once, so it vanishes
// however the run ends. All positioned access to a store goes through here.
//
// The store keeps one window of the file in a buffer of its own, so reads,
// writes and seeks inside the window cost no system call. Any failure of the
// file underneath ends the run with the temporary-storage error: the rest of
// the tool may rely on every write having landed.
// Not copyable: it owns the file and the buffer.
class ScratchStore {
 public:
  static constexpr std::size_t kDefaultBufferSize = std::size_t{256} * 1024;
  // What readChar() returns at the end of the stored data.
  static constexpr int kEnd = -1;

  explicit ScratchStore(std::size_t bufferSize = kDefaultBufferSize);
  ScratchStore(const ScratchStore&) = delete;
  ScratchStore& operator=(const ScratchStore&) = delete;

  // Creates the anonymous file, empty. A store that was already created is
  // left as it is.
  void create();
  bool isCreated() const { return file.valid(); }

  // Positions the store. An offset past the end is allowed: reads there
  // meet the end, and a write there extends the store.
  void seek(std::int64_t offset) { cursor = offset < 0 ? 0 : offset; }
  void seekEnd() { cursor = storedSize; }
  std::int64_t position() const { return cursor; }
  std::int64_t size() const { return storedSize; }

  // The next byte as 0..255, or kEnd at the end of the stored data (the
  // position then stays where it is).
  int readChar() {
    const std::uint64_t offset =
        static_cast<std::uint64_t>(cursor - windowStart);
    if (offset < windowFill) {
      ++cursor;
      return static_cast<unsigned char>(buffer[offset]);
    }
    return readCharSlow();
  }

  // Reads up to `count` bytes; fewer only at the end of the stored data.
  std::size_t read(char* data, std::size_t count);
  void write(const char* data, std::size_t count);

  // Hands every buffered write to the file.
  void flush();

 private:
  int readCharSlow();
  // Makes the window start at `offset` and fills it from the file.
  void loadWindow(std::int64_t offset);
  // Whether a write at the cursor can go into the window as it stands.
  bool windowTakesWriteAtCursor() const;

  UniqueFd file;
  std::size_t capacity;
  std::unique_ptr<char[]> buffer;
  std::int64_t windowStart = 0;  // File offset of buffer[0].
  std::size_t windowFill = 0;    // Valid bytes from windowStart on.
  std::size_t dirtyBegin = 0;    // Window bytes not yet in the file...
  std::size_t dirtyEnd = 0;      // ...are [dirtyBegin, dirtyEnd).
  std::int64_t cursor = 0;
  std::int64_t storedSize = 0;   // Buffered writes included.
};

}  // namespace surfmend

#endif  // SURFMEND_IGES_SCRATCH_STORE_H_
