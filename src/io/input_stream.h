#ifndef SURFMEND_IO_INPUT_STREAM_H_
#define SURFMEND_IO_INPUT_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/aligned_buffer.h"
#include "io/input_map.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace surfmend {

// The input exchange file, read front to back: a stored file through a
// read-only map where the caller asks for one and the platform has it
// (io/input_map.h), in chunks that take no copy; any other input through
// a large buffer of our own, one read() per block, never one per
// character. The part of the buffer that a block did not fill is marked
// for AddressSanitizer, so that no scan of the buffered bytes reads past
// them unseen. A read that fails is never taken for the end of the file:
// it ends the run with the read error.
// Not copyable: it owns the descriptor and the buffer.
class InputStream {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{256} * 1024;
  static constexpr int kEnd = -1;

  InputStream();
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // How a stored input is read.
  enum class Reading { kThroughBuffer, kMapped };

  // Opens `name` for reading; false when it cannot be opened. With
  // `storedOnly`, also false for a FIFO, device or socket (see
  // platform::openStoredForReading). A regular file is mapped when
  // `reading` asks for it and it can be; whether it was, mapped() says.
  bool open(const char* name, bool storedOnly = false,
            Reading reading = Reading::kThroughBuffer);
  // Reads from a descriptor already open; `name` is what a read error names.
  void adopt(UniqueFd fd, const char* name);

  // The next byte as 0..255, or kEnd once the file is exhausted.
  int get() {
    if (next < filled) return static_cast<unsigned char>(window[next++]);
    return getSlow();
  }
  // Steps back over the byte that the last get() returned. Valid only
  // directly after a get() that returned a byte, which is in the buffer.
  void unget() { --next; }

  // The bytes buffered after the last one read: a caller may scan them
  // directly and then skip() what it consumed.
  const char* buffered() const { return window + next; }
  std::size_t bufferedCount() const { return filled - next; }
  void skip(std::size_t count) { next += count; }

  // Where in the file a buffered byte lies, counted from the first byte
  // this stream read; offset() for the next byte to be read.
  std::int64_t offsetOf(const char* at) const {
    return bufferOffset + (at - window);
  }
  std::int64_t offset() const {
    return bufferOffset + static_cast<std::int64_t>(next);
  }
  // The descriptor read from, for positioned reads of parts already read.
  int descriptor() const { return file.get(); }
  // Whether the input is read through a map.
  bool mapped() const { return map.mapped(); }
  // Goes on reading at `offset`, further on in a mapped input.
  void skipTo(std::int64_t offset);
  // Reads the file that `other` reads, from its start, as `other` read
  // it: through a second descriptor, and checked against the file as it
  // was when `other` opened it.
  void reopen(const InputStream& other);
  // Whether a stored input is the file it was when opened, not written to
  // or changed in any way since: its volume, index, size and both times.
  // Always true for a pipe or a device, which have no such identity.
  bool unchangedSinceOpened() const;

 private:
  int getSlow();
  // The next block: read into the buffer, or the map's next chunk.
  std::int64_t fillBuffer();
  // Maps a stored input, as big as it was when opened.
  void mapStored();

  UniqueFd file;
  std::string path;
  platform::FileIdentity opened;
  bool stored = false;
  AlignedBuffer buffer;
  InputMap map;
  // The bytes buffered: in `buffer`, or in the map.
  const char* window = nullptr;
  std::size_t next = 0;
  std::size_t filled = 0;
  // The offset of the buffer's first byte.
  std::int64_t bufferOffset = 0;
  bool exhausted = false;
};

}  // namespace surfmend

#endif  // SURFMEND_IO_INPUT_STREAM_H_
