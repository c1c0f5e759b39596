#include "iges/parameter_lines_in_place.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "iges/input_line.h"
#include "iges/line_layout.h"
#include "iges/messages.h"
#include "run/diagnostics.h"

namespace surfmend {
namespace {

// Lines staged for one read of the input: a store's window, and more.
constexpr std::int64_t kStagedLines = 4096;
constexpr std::int64_t kLongestStride = kLineColumns + 2;

[[noreturn]] void inputChanged() { fatal("%s", messages::kInputChanged); }

// Trailing line ends and NULs after the T line that a guess allows.
constexpr std::int64_t kMostTrailing = 64;

bool isSkipped(char c) { return separatesLines({&c, 1}); }

}  // namespace

ParameterLinesInPlace::ParameterLinesInPlace()
    : staging(static_cast<std::size_t>(kStagedLines * kLongestStride)) {}

bool ParameterLinesInPlace::begin(const InputStream& stream) {
  map.unmap();
  input = UniqueFd(platform::duplicate(stream.descriptor()));
  platform::FileIdentity identity;
  if (!input.valid() || !platform::identifyFile(input.get(), identity) ||
      identity.kind != platform::FileKind::kRegular) {
    return false;
  }
  if (stream.mapped())
    static_cast<void>(
        map.map(input.get(), static_cast<std::int64_t>(identity.size)));
  return true;
}

bool ParameterLinesInPlace::take(std::int64_t offset) {
  if (broken) return false;
  if (count == 0) {
    firstOffset = offset;
  } else if (count == 1 && lineStride == 0) {
    lineStride = offset - firstOffset;
    broken = lineStride != kLineColumns + 1 && lineStride != kLineColumns + 2;
  } else {
    broken = offset != firstOffset + count * lineStride;
  }
  if (!broken) ++count;
  return !broken;
}

void ParameterLinesInPlace::fill(char* data, std::size_t bytes,
                                 std::int64_t offset, bool inOrder) {
  const InputMap::Reading reading =
      inOrder ? InputMap::Reading::kInOrder : InputMap::Reading::kHereAndThere;
  constexpr std::int64_t kRecord = kParameterColumns;
  const auto end = offset + static_cast<std::int64_t>(bytes);
  if (offset < 0 || end > count * kRecord) inputChanged();
  // Whole records through a record of our own at either end.
  std::array<char, kParameterColumns> record{};
  std::int64_t at = offset;
  while (at < end) {
    const std::int64_t line = at / kRecord;
    const std::int64_t skip = at % kRecord;
    if (skip != 0 || end - at < kRecord) {
      serve(record.data(), line, 1, reading);
      const std::int64_t piece = std::min(kRecord - skip, end - at);
      std::memcpy(data, record.data() + skip, static_cast<std::size_t>(piece));
      data += piece;
      at += piece;
      continue;
    }
    const std::int64_t lines = std::min((end - at) / kRecord, kStagedLines);
    serve(data, line, lines, reading);
    data += lines * kRecord;
    at += lines * kRecord;
  }
}

void ParameterLinesInPlace::serve(char* data, std::int64_t first,
                                  std::int64_t lines,
                                  InputMap::Reading reading) {
  const char* const text = checkedLines(first, lines, reading);
  const std::int64_t step = stride();
  for (std::int64_t i = 0; i < lines; ++i) {
    std::memcpy(data + i * kParameterColumns, text + i * step,
                kParameterColumns);
  }
}

const char* ParameterLinesInPlace::mappedLines(std::int64_t first,
                                               std::int64_t lines) {
  if (!map.mapped()) inputChanged();
  return checkedLines(first, lines, InputMap::Reading::kInOrder);
}

const char* ParameterLinesInPlace::checkedLines(std::int64_t first,
                                                std::int64_t lines,
                                                InputMap::Reading reading) {
  if (first < 0 || lines < 1 || first + lines > count ||
      (!map.mapped() && lines > kStagedLines)) {
    inputChanged();
  }
  const std::int64_t step = stride();
  // The last line of all may end the file without a line end.
  const bool reachesLast = first + lines == count;
  const std::int64_t wanted =
      (lines - 1) * step + (reachesLast ? kLineColumns : step);
  const std::int64_t start = firstOffset + first * step;
  const char* text = nullptr;
  if (map.mapped()) {
    // A map made after the file was cut short ends before the lines.
    if (start + wanted > map.size()) inputChanged();
    text = map.bytes(start, wanted, reading);
  } else {
    std::int64_t got = 0;
    while (got < wanted) {
      const std::int64_t read =
          platform::readAt(input.get(), staging.get() + got,
                           static_cast<std::size_t>(wanted - got), start + got);
      if (read <= 0) inputChanged();
      got += read;
    }
    text = staging.get();
  }
  for (std::int64_t i = 0; i < lines; ++i) {
    const char* const line = text + i * step;
    // As the section reader took it: a plain P line, and up to the next
    // one only bytes that it skipped (but for the last line of all, which
    // may end the file).
    const bool last = reachesLast && i == lines - 1;
    if (!isPlainLineText(line, 'P') ||
        (!last &&
         !separatesLines({line + kLineColumns,
                          static_cast<std::size_t>(step - kLineColumns)}))) {
      lineFailed();
    }
  }
  if (guessFailed != nullptr) {
    for (std::int64_t i = first; i < first + lines; ++i) {
      checked[static_cast<std::size_t>(i / 64)] |= std::uint64_t{1} << (i % 64);
    }
  }
  return text;
}

void ParameterLinesInPlace::lineFailed() const {
  if (guessFailed != nullptr) guessFailed();
  inputChanged();
}

std::int64_t ParameterLinesInPlace::takeUnseen(std::int64_t offset,
                                               void (*failed)()) {
  if (!map.mapped() || count != 0 || offset < 0 ||
      offset + kLongestStride + 1 > map.size()) {
    return -1;
  }
  const char* const first =
      map.bytes(offset, kLongestStride + 1, InputMap::Reading::kHereAndThere);
  // The stride: the line and the one or two skipped bytes after it.
  std::int64_t stride = kLineColumns;
  while (stride < kLongestStride && isSkipped(first[stride])) ++stride;
  if (stride == kLineColumns || isSkipped(first[stride])) return -1;
  const std::int64_t last = lastLineAtStride(offset, stride);
  if (last < 0) return -1;
  firstOffset = offset;
  lineStride = stride;
  count = (last - offset) / stride;
  // No line may be taken in the usual way after these.
  broken = true;
  guessFailed = failed;
  checked.assign(static_cast<std::size_t>((count + 63) / 64), 0);
  return last;
}

std::int64_t ParameterLinesInPlace::lastLineAtStride(std::int64_t offset,
                                                     std::int64_t stride) {
  const std::int64_t size = map.size();
  const std::int64_t tail = std::min(size, kLineColumns + kMostTrailing);
  const char* const end =
      map.bytes(size - tail, tail, InputMap::Reading::kHereAndThere) + tail;
  std::int64_t trailing = 0;
  while (trailing < tail && isSkipped(end[-trailing - 1])) ++trailing;
  if (trailing == tail || trailing > kMostTrailing) return -1;
  const std::int64_t last = size - trailing - kLineColumns;
  // At least two P lines, a whole number of strides, a T line and a P
  // line before it.
  if (last < offset + 2 * stride || (last - offset) % stride != 0) return -1;
  const char* const beforeLast = map.bytes(last - stride, stride + kLineColumns,
                                           InputMap::Reading::kHereAndThere);
  if (!isPlainLineText(beforeLast + stride, 'T') ||
      !isPlainLineText(beforeLast, 'P') ||
      !separatesLines({beforeLast + kLineColumns,
                       static_cast<std::size_t>(stride - kLineColumns)})) {
    return -1;
  }
  return last;
}

void ParameterLinesInPlace::confirmAll() {
  if (guessFailed == nullptr) return;
  const auto isChecked = [this](std::int64_t line) {
    return (checked[static_cast<std::size_t>(line / 64)] >> (line % 64) & 1) !=
           0;
  };
  for (std::int64_t line = 0; line < count;) {
    if (line % 64 == 0 &&
        checked[static_cast<std::size_t>(line / 64)] == ~std::uint64_t{0}) {
      line += 64;
      continue;
    }
    // A run of lines never served, checked at once.
    std::int64_t end = line;
    while (end < count && end - line < kStagedLines && !isChecked(end)) ++end;
    if (end > line) checkedLines(line, end - line, InputMap::Reading::kInOrder);
    line = std::max(end, line + 1);
  }
  guessFailed = nullptr;
  checked = {};
}

}  // namespace surfmend
