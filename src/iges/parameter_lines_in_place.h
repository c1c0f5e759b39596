#ifndef SURFMEND_IGES_PARAMETER_LINES_IN_PLACE_H_
#define SURFMEND_IGES_PARAMETER_LINES_IN_PLACE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "iges/line_layout.h"
#include "io/aligned_buffer.h"
#include "io/input_map.h"
#include "io/input_stream.h"
#include "io/scratch_store.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace surfmend {

// The parameter lines of a stored input served from the input itself,
// instead of a copy of them in scratch: as the parameter store's first
// part (ScratchStore::startWith), record n is columns 1-64 of the n-th
// parameter line, read when asked for. That holds for the lines of one
// stride: every one 80 columns long and followed by one or two bytes that
// the reader skips (LF or CR LF, as most producers write them; a NUL
// does too), the same number each time, from the first on. The section
// reader hands over each P line as it meets it (take()); from the first
// one that breaks the stride on, it spools the lines as before.
//
// The lines are read a second time when served: through a map of their
// own where the stream has one, else by positioned reads. Each is checked
// again then, and one changed in between ends the run with the
// input-changed error (the input's identity, size and times are the
// stream's to check, InputStream::unchangedSinceOpened). Not copyable: it
// owns a descriptor of the input.
class ParameterLinesInPlace final : public ScratchPrefix {
 public:
  ParameterLinesInPlace();
  ParameterLinesInPlace(const ParameterLinesInPlace&) = delete;
  ParameterLinesInPlace& operator=(const ParameterLinesInPlace&) = delete;
  ~ParameterLinesInPlace() = default;

  // Starts on `stream`, which has read from the start of its file:
  // false for anything but a regular file (a pipe, a FIFO, a device), whose
  // lines must be spooled. The lines are mapped when the stream is.
  bool begin(const InputStream& stream);
  // The next P line, 80 characters that begin at `offset` in the input:
  // false when it does not continue the stride, and then no later line is
  // taken either.
  bool take(std::int64_t offset);
  // The lines taken.
  std::int64_t lineCount() const { return count; }

  // Where the first line at `offset` and the file's last line tell how
  // the section lies, for a mapped input: the first line followed by one
  // or two bytes that the reader skips, the last line a plain T line at a
  // whole number of such strides from the first, a plain P line just
  // before it, and nothing after it but bytes that the reader skips. Then
  // the offset of the T line, and the lines before it are taken unseen:
  // each is checked when it is served, and confirmAll() checks those never
  // served. A line that then fails calls `guessFailed`, which must not
  // return, instead of ending the run with the input-changed error: the
  // lines only looked like one stride. -1 when the ends tell nothing, and
  // nothing is taken.
  std::int64_t takeUnseen(std::int64_t offset, void (*guessFailed)());
  // Whether lines were taken unseen and are not all confirmed yet.
  bool unconfirmed() const { return guessFailed != nullptr; }
  // Checks every line taken unseen that was not served since; from then
  // on, a line that fails is the input-changed error again.
  void confirmAll();

  void fill(char* data, std::size_t bytes, std::int64_t offset,
            bool inOrder) override;

  // Whether the lines are served from a map: then mappedLines() gives them.
  bool mapped() const { return map.mapped(); }
  // Lines `first` (counted from 0) to `first + lines - 1`, which were
  // taken, checked as when served, where they lie in the map: line
  // `first + i` begins at the result plus i * stride(). For a writer that
  // builds its lines from them with no copy between. Only when mapped().
  const char* mappedLines(std::int64_t first, std::int64_t lines);
  // Bytes from one line's start to the next's. A lone line has a stride
  // of its own: nothing follows it.
  std::int64_t stride() const {
    return lineStride != 0 ? lineStride : kLineColumns + 1;
  }

 private:
  // The lines from `first` on, up to `lines` of them, checked into `data`.
  void serve(char* data, std::int64_t first, std::int64_t lines,
             InputMap::Reading reading);
  // The lines from `first` on, up to `lines` of them, read and checked:
  // in the map, or through `staging`.
  const char* checkedLines(std::int64_t first, std::int64_t lines,
                           InputMap::Reading reading);
  // A line that fails its check: the guess was wrong, or the input changed.
  [[noreturn]] void lineFailed() const;
  // The T line's offset when the section's ends show one stride from
  // `offset` on with `stride`, else -1.
  std::int64_t lastLineAtStride(std::int64_t offset, std::int64_t stride);

  UniqueFd input;
  InputMap map;
  AlignedBuffer staging;
  std::int64_t firstOffset = 0;
  // 81 or 82 once known.
  std::int64_t lineStride = 0;
  std::int64_t count = 0;
  bool broken = false;
  // While lines taken unseen are not all confirmed: a bit for each line,
  // set once it has been checked.
  void (*guessFailed)() = nullptr;
  std::vector<std::uint64_t> checked;
};

}  // namespace surfmend

#endif  // SURFMEND_IGES_PARAMETER_LINES_IN_PLACE_H_
