#include "iges/directory_lines.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "iges/line_builder.h"
#include "iges/line_layout.h"
#include "iges/messages.h"
#include "run/diagnostics.h"

namespace surfmend {
namespace {

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

}  // namespace

DirectoryEntry readDirectoryLines(LineColumns first, LineColumns second,
                                  int sequence) {
  const auto field = [](LineColumns line, int number) {
    return fieldValue(
        line.columns(kFieldColumns * (number - 1) + 1, kFieldColumns));
  };
  DirectoryEntry entry;
  entry.sequence = sequence;
  entry.entityType = field(first, 1);
  entry.parameterPointer = field(first, 2);
  entry.structure = field(first, 3);
  entry.lineFont = field(first, 4);
  entry.level = field(first, 5);
  entry.view = field(first, 6);
  entry.transform = field(first, 7);
  entry.labelDisplay = field(first, 8);
  entry.setStatus(field(first, 9));

  if (field(second, 1) != entry.entityType) {
    warning(messages::kTypesDontMatch, sequence);
  }
  entry.lineWeight = field(second, 2);
  entry.color = field(second, 3);
  entry.parameterLineCount = field(second, 4);
  entry.form = field(second, 5);
  entry.setLabel(second.columns(57, kFieldColumns));
  entry.subscript = field(second, 9);
  return entry;
}

int fieldValueOfAnyForm(std::string_view columns) {
  const char* c = columns.data();
  const char* const end = c + columns.size();
  while (c != end && isWhiteSpace(*c)) ++c;
  bool negative = false;
  if (c != end && (*c == '+' || *c == '-')) {
    negative = *c == '-';
    ++c;
  }
  // Eight columns hold at most eight digits: no overflow is possible. A NUL
  // is no digit, so the field ends there too.
  int value = 0;
  for (; c != end && isDigit(*c); ++c) value = value * 10 + (*c - '0');
  return negative ? -value : value;
}

int fieldValue(std::string_view columns) {
  // Nearly every field is blanks followed by digits to its end: read those
  // directly, anything else by the general rule.
  std::size_t at = 0;
  if (std::endian::native == std::endian::little && columns.size() == 8) {
    // The first column that is not blank, found in one step: the lowest
    // byte of the word in which the field differs from eight blanks.
    std::uint64_t word = 0;
    std::memcpy(&word, columns.data(), sizeof word);
    const std::uint64_t notBlank = word ^ 0x2020202020202020U;
    if (notBlank == 0) return 0;
    at = static_cast<std::size_t>(std::countr_zero(notBlank) / 8);
  }
  while (at < columns.size() && columns[at] == ' ') ++at;
  int value = 0;
  std::size_t digits = at;
  for (; digits < columns.size() && isDigit(columns[digits]); ++digits) {
    value = value * 10 + (columns[digits] - '0');
  }
  // Blanks, then at least one digit up to the end of the field, or blanks
  // alone: no sign, white space of another kind, NUL or other character
  // can follow, so the general rule would give the same value.
  if (digits == columns.size() && (digits > at || at == columns.size())) {
    return value;
  }
  return fieldValueOfAnyForm(columns);
}

namespace {

constexpr long kMaxField = 99999999;
constexpr long kMaxSequence = 9999999;
static_assert(kMaxField == 99999999 && kFieldColumns == 8 &&
              kMaxSequence == 9999999 && kSequenceColumns == 7);
// Columns of a field, as an offset.
constexpr auto kWidth = static_cast<std::size_t>(kFieldColumns);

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

char* field(char* out, long value) {
  return rightAligned<kFieldColumns>(out, value);
}

char* lineTail(char* out, long sequence, std::string_view lineEnd) {
  *out++ = 'D';
  out = rightAligned<kSequenceColumns>(out, sequence);
  std::memcpy(out, lineEnd.data(), lineEnd.size());
  return out + lineEnd.size();
}

}  // namespace

std::size_t formatDirectoryLines(const DirectoryEntry& entry,
                                 const DirectoryLayout& layout, char* out) {
  LineBuilder first;
  first.number(entry.entityType, kFieldColumns)
      .number(static_cast<long>(layout.parameterPointer), kFieldColumns)
      .number(entry.structure, kFieldColumns)
      .number(entry.lineFont, kFieldColumns)
      .number(entry.level, kFieldColumns)
      .number(entry.view, kFieldColumns)
      .number(entry.transform, kFieldColumns)
      .number(entry.labelDisplay, kFieldColumns);
  if (layout.zeroPaddedStatus) {
    first.zeroFilled(entry.statusNumber(), kFieldColumns);
  } else {
    first.number(entry.statusNumber(), kFieldColumns);
  }
  first.character('D')
      .number(entry.sequence, kSequenceColumns)
      .raw(layout.lineEnd);

  LineBuilder second;
  second.number(entry.entityType, kFieldColumns)
      .number(entry.lineWeight, kFieldColumns)
      .number(entry.color, kFieldColumns)
      .number(entry.parameterLineCount, kFieldColumns)
      .number(entry.form, kFieldColumns)
      .blanks(2 * kFieldColumns)
      .text(entry.labelText(), kFieldColumns);
  if (entry.subscript != 0 || layout.forceSubscript) {
    second.number(entry.subscript, kFieldColumns);
  } else {
    second.blanks(kFieldColumns);
  }
  second.character('D')
      .number(static_cast<long>(entry.sequence) + 1, kSequenceColumns)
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
  std::memset(p, ' ', 2 * kWidth);
  p += 2 * kWidth;
  const std::string_view label = entry.labelText();
  std::memset(p, ' ', kWidth - label.size());
  std::memcpy(p + kWidth - label.size(), label.data(), label.size());
  p += kWidth;
  if (entry.subscript != 0 || layout.forceSubscript) {
    p = field(p, entry.subscript);
  } else {
    std::memset(p, ' ', kWidth);
    p += kWidth;
  }
  p = lineTail(p, sequence + 1, layout.lineEnd);
  return static_cast<std::size_t>(p - out);
}

}  // namespace surfmend
