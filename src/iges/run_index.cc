/*
 * Precomputes, for every whole line of a store, where each kind of run starting there ends. One
 * forward pass tests each line against all kinds and appends entries once a run's end is known;
 * runEnd then looks up a single entry by position. build must come before any lookup.
 */
#include "iges/run_index.h"

#include <algorithm>
#include <cstring>

#include "io/messages.h"
#include "run/diagnostics.h"

namespace surfmend {
namespace {

constexpr std::size_t kIndexBuffer = std::size_t{16} * 1024;

}  // namespace

RunIndex::RunIndex()
    : ends{ScratchStore(kIndexBuffer), ScratchStore(kIndexBuffer),
           ScratchStore(kIndexBuffer)} {}

void RunIndex::build(ScratchStore& store, const Delimiters& delimiters) {
  for (ScratchStore& runEnds : ends) runEnds.create();
  // The division drops an incomplete last line.
  lineCount = store.size() / kParameterColumns;
  // The lines of a run learn where it ends only when it ends: their entries
  // are appended then, up to line `upTo`, all holding `end`.
  std::array<std::int64_t, kRuns> runStart{};
  const auto endRun = [&](std::size_t run, std::int64_t upTo,
                          std::int64_t end) {
    std::array<char, sizeof end> value;
    std::memcpy(value.data(), &end, sizeof end);
    // runStart is the first line still without an entry, so entries stay in line order.
    for (; runStart[run] < upTo; ++runStart[run]) {
      ends[run].write(value.data(), value.size());
    }
  };
  std::array<char, kParameterColumns> text;
  store.seek(0);
  for (std::int64_t line = 0; line < lineCount; ++line) {
    if (store.read(text.data(), text.size()) != text.size()) {
      fatal(messages::kScratchFailure);
    }
    const auto all = [&text](auto test) {
      return std::all_of(text.begin(), text.end(), test);
    };
    // The order must match the Run enumerators, which index ends.
    const bool whole[kRuns] = {
        all([](char c) { return c == ' '; }),
        all(isDigit),
        all([&](char c) {
          return c != delimiters.paramDelimiter &&
                 c != delimiters.recordDelimiter && c != '\0';
        }),
    };
    for (std::size_t run = 0; run < kRuns; ++run) {
      // A line outside the run ends the lines before it, and itself.
      if (!whole[run]) endRun(run, line + 1, line);
    }
  }
  // Runs still open at the end of the store get lineCount, one past the last line.
  for (std::size_t run = 0; run < kRuns; ++run)
    endRun(run, lineCount, lineCount);
}

std::int64_t RunIndex::runEnd(Run run, std::int64_t line) {
  ScratchStore& runEnds = ends[static_cast<std::size_t>(run)];
  std::int64_t end = line;
  std::array<char, sizeof end> value;
  // Lines count from 0 here, one fixed-size entry each.
  runEnds.seek(line * static_cast<std::int64_t>(sizeof end));
  if (runEnds.read(value.data(), value.size()) != value.size()) {
    fatal(messages::kScratchFailure);
  }
  std::memcpy(&end, value.data(), sizeof end);
  return end;
}

}  // namespace surfmend
