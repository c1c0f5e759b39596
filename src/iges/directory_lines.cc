#include "iges/directory_lines.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "io/line_builder.h"

namespace surfmend {
namespace {

constexpr long kMaxField = 99999999;
constexpr long kMaxSequence = 9999999;

bool fitsField(long value) { return value >= 0 && value <= kMaxField; }

// The four-column texts of 0 to 9999, right-aligned with blanks and with
// zeros, made at compile time: a field is then two fixed-size copies
// instead of a division per digit.
struct FourColumns {
  std::array<std::array<char, 4>, 10000> blankFilled{};
  std::array<std::array<char, 4>, 10000> zeroFilled{};

  constexpr FourColumns() {
    // Few steps a value: compilers bound the work of a constant expression.
    for (int value = 0; value < 10000; ++value) {
      const auto digit = [value](int power) {
        return static_cast<char>('0' + value / power % 10);
      };
      const auto index = static_cast<std::size_t>(value);
      zeroFilled[index] = {digit(1000), digit(100), digit(10), digit(1)};
      blankFilled[index] = {value >= 1000 ? digit(1000) : ' ',
                            value >= 100 ? digit(100) : ' ',
                            value >= 10 ? digit(10) : ' ', digit(1)};
    }
  }
};
constexpr FourColumns kFourColumns;

// Writes `value` (0 to 10^kWidth - 1) right-aligned in kWidth columns.
template <std::size_t kWidth>
char* rightAligned(char* out, long value) {
  static_assert(kWidth > 4 && kWidth <= 8);
  constexpr std::size_t kLead = kWidth - 4;
  const auto number = static_cast<std::size_t>(value);
  if (number < 10000) {
    std::memset(out, ' ', kLead);
    std::memcpy(out + kLead, kFourColumns.blankFilled[number].data(), 4);
  } else {
    // The high part is below 10^kLead: only the blanks of its text's
    // first 4 - kLead columns are left out.
    std::memcpy(out,
                kFourColumns.blankFilled[number / 10000].data() + 4 - kLead,
                kLead);
    std::memcpy(out + kLead, kFourColumns.zeroFilled[number % 10000].data(), 4);
  }
  return out + kWidth;
}

char* field(char* out, long value) { return rightAligned<8>(out, value); }

char* lineTail(char* out, long sequence, std::string_view lineEnd) {
  *out++ = 'D';
  out = rightAligned<7>(out, sequence);
  std::memcpy(out, lineEnd.data(), lineEnd.size());
  return out + lineEnd.size();
}

}  // namespace

std::size_t formatDirectoryLines(const DirectoryEntry& entry,
                                 const DirectoryLayout& layout, char* out) {
  LineBuilder first;
  first.number(entry.entityType, 8)
      .number(static_cast<long>(layout.parameterPointer), 8)
      .number(entry.structure, 8)
      .number(entry.lineFont, 8)
      .number(entry.level, 8)
      .number(entry.view, 8)
      .number(entry.transform, 8)
      .number(entry.labelDisplay, 8);
  if (layout.zeroPaddedStatus) {
    first.zeroFilled(entry.statusNumber(), 8);
  } else {
    first.number(entry.statusNumber(), 8);
  }
  first.character('D').number(entry.sequence, 7).raw(layout.lineEnd);

  LineBuilder second;
  second.number(entry.entityType, 8)
      .number(entry.lineWeight, 8)
      .number(entry.color, 8)
      .number(entry.parameterLineCount, 8)
      .number(entry.form, 8)
      .blanks(16)
      .text(entry.labelText(), 8);
  if (entry.subscript != 0 || layout.forceSubscript) {
    second.number(entry.subscript, 8);
  } else {
    second.blanks(8);
  }
  second.character('D')
      .number(static_cast<long>(entry.sequence) + 1, 7)
      .raw(layout.lineEnd);

  const std::string_view a = first.view();
  const std::string_view b = second.view();
  std::memcpy(out, a.data(), a.size());
  std::memcpy(out + a.size(), b.data(), b.size());
  return a.size() + b.size();
}

std::size_t formatPlainDirectoryLines(const DirectoryEntry& entry,
                                      const DirectoryLayout& layout,
                                      char* out) {
  const long status = entry.statusNumber();
  const long sequence = entry.sequence;
  const bool plain =
      !layout.zeroPaddedStatus && fitsField(entry.entityType) &&
      layout.parameterPointer >= 0 && layout.parameterPointer <= kMaxField &&
      fitsField(entry.structure) && fitsField(entry.lineFont) &&
      fitsField(entry.level) && fitsField(entry.view) &&
      fitsField(entry.transform) && fitsField(entry.labelDisplay) &&
      fitsField(status) && fitsField(entry.lineWeight) &&
      fitsField(entry.color) && fitsField(entry.parameterLineCount) &&
      fitsField(entry.form) && fitsField(entry.subscript) && sequence >= 0 &&
      sequence + 1 <= kMaxSequence;
  if (!plain) return 0;

  char* p = out;
  p = field(p, entry.entityType);
  p = field(p, static_cast<long>(layout.parameterPointer));
  p = field(p, entry.structure);
  p = field(p, entry.lineFont);
  p = field(p, entry.level);
  p = field(p, entry.view);
  p = field(p, entry.transform);
  p = field(p, entry.labelDisplay);
  p = field(p, status);
  p = lineTail(p, sequence, layout.lineEnd);

  p = field(p, entry.entityType);
  p = field(p, entry.lineWeight);
  p = field(p, entry.color);
  p = field(p, entry.parameterLineCount);
  p = field(p, entry.form);
  std::memset(p, ' ', 16);
  p += 16;
  const std::string_view label = entry.labelText();
  std::memset(p, ' ', 8 - label.size());
  std::memcpy(p + 8 - label.size(), label.data(), label.size());
  p += 8;
  if (entry.subscript != 0 || layout.forceSubscript) {
    p = field(p, entry.subscript);
  } else {
    std::memset(p, ' ', 8);
    p += 8;
  }
  p = lineTail(p, sequence + 1, layout.lineEnd);
  return static_cast<std::size_t>(p - out);
}

}  // namespace surfmend
