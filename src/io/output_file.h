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
// that takes the output's name in close(): nothing touches that name before
// the result exists, so a run that fails or is interrupted leaves it as it
// was, and no reader of it ever sees a part of the file. Elsewhere the
// output is written in place, and emptied only once the run has decided to
// write it (begin()).
// Not copyable: it owns the descriptor and the buffer.
class OutputFile {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{256} * 1024;

  OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Takes ownership of a descriptor open for writing; the bytes go into it.
  void adopt(UniqueFd fd) { file = std::move(fd); }
  // Readies the output `name`: a new file in its folder that close() gives
  // the name, or, where replacing the output would lose something (see
  // platform::Replacement::create), the output itself opened for writing
  // in place, neither created where it exists nor emptied. False when it
  // cannot be written at all.
  bool prepare(const char* name);
  // Readies the output `relative` below the mirror folder `root` (`name`
  // is the two joined), the way a mirror is written: see
  // platform::Replacement::createInMirror. False when it cannot be written.
  bool prepareInMirror(const char* root, const char* relative,
                       const char* name);
  // Whether the output's name holds a regular file of one byte or more
  // now: what an empty result must not replace. False for a device, a
  // pipe, an output of no name (discardEverything()) and before prepare().
  bool nameHoldsData() const;
  // Whether prepare() opened the output to be written in place.
  bool inPlace() const { return !replacing && file.valid(); }
  // The run has decided what the output gets, which is written from now on.
  // An output written in place is emptied here, and emptied again by a fatal
  // error or an interruption. False when it cannot be emptied.
  bool begin();
  // Whether what was written can be taken back, for a run that starts
  // over: a new file beside the output, or nothing at all.
  bool canStartOver() const { return discarding || replacing; }
  // Takes back everything written since begin(); false when it cannot.
  bool startOver();
  // After a failed close(): the output could not be replaced because
  // another program has it open (Windows).
  bool refusedInUse() const { return replacement.refusedInUse(); }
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
  // when any write, the flush, the close or the rename failed: a replaced
  // output is then as it was, one written in place is left empty.
  bool close();

 private:
  // Goes the way the replacement found for the output `name`.
  bool take(platform::Replacement::Route route, const char* name);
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
