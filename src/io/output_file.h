#ifndef SURFMEND_IO_OUTPUT_FILE_H_
#define SURFMEND_IO_OUTPUT_FILE_H_

#include <cstddef>
#include <string_view>

#include "io/aligned_buffer.h"
#include "platform/replacement.h"
#include "platform/unique_fd.h"

namespace surfmend {

// The output exchange file, written through a large buffer in big blocks.
// Until close(), only whole pages go to the file, so that every write starts
// on a page boundary of both the buffer and the file.
// The first failing write is remembered and later writes are dropped, so a
// full disk shows up once, in close(), and is never reported as success.
// Where the platform allows, the bytes go to a new file beside the output
// that takes the output's name in close(), so that no reader of that name,
// and no way the run can end, ever sees a part of the file.
// Not copyable: it owns the descriptor and the buffer.
class OutputFile {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{256} * 1024;

  OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Takes ownership of a descriptor open for writing; the bytes go into it.
  void adopt(UniqueFd fd) { file = std::move(fd); }
  // From now on the bytes go to a new file beside the adopted one, which is
  // `name` and empty, and close() puts that file in its place. False, and
  // the bytes still go into the adopted file, where replacing it would lose
  // something (see platform::Replacement::create).
  bool replaceOnClose(const char* name);
  // From now on the bytes go nowhere: for a caller that wants to learn only
  // what writing the file would report.
  void discardEverything() { discarding = true; }
  int descriptor() const { return file.get(); }

  void write(std::string_view text);
  void write(const char* data, std::size_t count) {
    if (count <= kBufferSize - fill) {
      appendToBuffer(data, count);
      return;
    }
    writeSlow(data, count);
  }
  // Room for `count` bytes (at most kBufferSize) at the end of the buffer,
  // to be built in place; commit() then takes the bytes actually built.
  char* reserve(std::size_t count) {
    if (count > kBufferSize - fill) makeRoom(count);
    return buffer.get() + fill;
  }
  void commit(std::size_t count) { fill += count; }

  // Flushes and closes, and puts a replacement in the output's place. False
  // when any write, the flush, the close or the rename failed; the output is
  // then left empty.
  bool close();

 private:
  void appendToBuffer(const char* data, std::size_t count);
  void writeSlow(const char* data, std::size_t count);
  // Writes the whole pages of the buffer, or all of it when `count` bytes
  // would not fit after the pages.
  void makeRoom(std::size_t count);
  void flushBuffer();
  void writeToFile(const char* data, std::size_t count);
  // Where the bytes go: the replacement once there is one.
  int target() const {
    return replacing ? replacement.descriptor() : file.get();
  }

  UniqueFd file;
  // Removed as the output file goes, unless it was installed.
  platform::Replacement replacement;
  AlignedBuffer buffer;
  std::size_t fill = 0;
  bool failed = false;
  bool replacing = false;
  bool discarding = false;
};

}  // namespace surfmend

#endif  // SURFMEND_IO_OUTPUT_FILE_H_
