#ifndef SURFMEND_IGES_RUN_INDEX_H_
#define SURFMEND_IGES_RUN_INDEX_H_

#include <array>
#include <cstdint>

#include "iges/delimiters.h"
#include "iges/line_layout.h"
#include "io/scratch_store.h"

namespace surfmend {

// For every 64-character line of the parameter store and each kind of run
// the parameter reader can scan (blanks, digits, text without a delimiter),
// the first line at or after it that is not wholly of that kind. With it, a
// scan over a long run jumps whole lines in one step, so data that many
// entries point into (hostile or broken files) costs time in proportion to
// its size, not to its size times the number of entries.
//
// Built in one pass over the store, kept in scratch stores of its own, so
// memory stays flat. Lines appended after the build are not indexed.
// Not copyable: it owns its stores.
class RunIndex {
 public:
  enum class Run { kBlank, kDigit, kNoDelimiter };

  RunIndex();
  RunIndex(const RunIndex&) = delete;
  RunIndex& operator=(const RunIndex&) = delete;

  // Indexes the whole lines of `store`; leaves its position anywhere.
  void build(ScratchStore& store, const Delimiters& delimiters);

  std::int64_t indexedLines() const { return lineCount; }
  // The first line at or after `line` (an indexed one) not wholly of `run`.
  std::int64_t runEnd(Run run, std::int64_t line);

 private:
  static constexpr std::size_t kRuns = 3;

  std::array<ScratchStore, kRuns> ends;
  std::int64_t lineCount = 0;
};

}  // namespace surfmend

#endif  // SURFMEND_IGES_RUN_INDEX_H_
