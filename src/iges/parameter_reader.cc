#include "iges/parameter_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "iges/line_layout.h"
#include "iges/messages.h"
#include "run/diagnostics.h"

namespace surfmend {
namespace {

constexpr char kPastStore = '\xff';  // What a region yields past the data.
constexpr int kMaxRealDigits = 30;
constexpr std::int32_t kSaturated = std::numeric_limits<std::int32_t>::max();
// A scan this long is no parameter of well-formed data; from here on it may
// jump over whole lines of its run.
constexpr int kLongScan = 4096;
// 10^32 is a multiple of 2^32: of a run of digits, only the last 32 decide
// the value of a 32-bit integer that wraps around.
constexpr std::int64_t kDecidingDigits = 32;

int digitValue(char c) { return c - '0'; }

// Hollerith counts and exponents stop growing at the largest int instead
// of wrapping around.
std::int32_t accumulateSaturating(std::int32_t value, char digit) {
  const std::int64_t next =
      static_cast<std::int64_t>(value) * 10 + digitValue(digit);
  return next > kSaturated ? kSaturated : static_cast<std::int32_t>(next);
}

// Integer parameters wrap modulo 2^32, as 32-bit arithmetic would.
std::uint32_t accumulateWrapping(std::uint32_t value, char digit) {
  return value * 10U + static_cast<std::uint32_t>(digitValue(digit));
}

// The magnitude is built from the stored digits, last to first, exactly so;
// it is deliberately not a correctly rounded decimal conversion.
double magnitudeFromDigits(const std::array<char, kMaxRealDigits>& digits,
                           int stored, std::int64_t integerDigits) {
  double value = 0.0;
  double weight = 1.0;
  for (int i = stored - 1; i >= 0; --i) {
    const double digit = digitValue(digits[static_cast<std::size_t>(i)]);
    if (i >= integerDigits) {
      value = (value + digit) * 0.1;
    } else {
      value = value + digit * weight;
      weight *= 10.0;
    }
  }
  // Integer digits beyond the stored ones still count for the magnitude.
  for (std::int64_t extra = integerDigits - kMaxRealDigits;
       extra > 0 && value != 0.0 && value <= std::numeric_limits<double>::max();
       --extra) {
    value *= 10.0;
  }
  return value;
}

// One multiplication per unit of the exponent, stopping once nothing can
// change any more: zero and infinity stay what they are.
double applyExponent(double value, std::int32_t exponent, bool negative) {
  const double factor = negative ? 0.1 : 10.0;
  for (std::int32_t i = 0; i < exponent; ++i) {
    if (value == 0.0 || value > std::numeric_limits<double>::max() ||
        value < -std::numeric_limits<double>::max()) {
      break;
    }
    value *= factor;
  }
  return value;
}

}  // namespace

ParameterReader::ParameterReader(ScratchStore& parameterStore,
                                 const Delimiters& fileDelimiters,
                                 LongRuns longRunRule)
    : store(parameterStore),
      delimiters(fileDelimiters),
      longRuns(longRunRule) {}

void ParameterReader::setRegion(std::int64_t offset, std::int64_t length) {
  store.seek(offset);
  readPos = 0;
  readLimit = length - 1;
}

bool ParameterReader::nextChar(char& c) {
  const std::int64_t position = readPos++;
  if (position > readLimit) {
    c = '\0';
    return true;
  }
  const int got = store.readChar();
  ++storeReads;
  c = got == ScratchStore::kEnd ? kPastStore : static_cast<char>(got);
  return false;
}

char ParameterReader::advance() {
  char c = '\0';
  nextChar(c);
  return c;
}

void ParameterReader::endRecordAt(char current) {
  if (current == delimiters.recordDelimiter) readLimit = readPos - 1;
}

bool ParameterReader::regionRestIsPastStore() const {
  return readPos <= readLimit && store.position() >= store.size();
}

std::int64_t ParameterReader::jumpOverRun(RunIndex::Run run,
                                          std::int64_t keep) {
  if (longRuns != LongRuns::kJumpLines || readPos > readLimit) return 0;
  const std::int64_t position = store.position();
  if (position % kParameterColumns != 0) return 0;
  if (!runIndex) {
    runIndex = std::make_unique<RunIndex>();
    runIndex->build(store, delimiters);
    store.seek(position);
  }
  const std::int64_t line = position / kParameterColumns;
  if (line >= runIndex->indexedLines()) return 0;
  const std::int64_t wholeLines = runIndex->runEnd(run, line) - line;
  const std::int64_t servable = readLimit - readPos + 1;
  const std::int64_t jump =
      std::min(wholeLines * kParameterColumns, servable) - keep;
  if (jump <= 0) return 0;
  readPos += jump;
  store.seek(position + jump);
  return jump;
}

void ParameterReader::skipToDelimiter(char& current) {
  for (int scanned = 0; current != delimiters.recordDelimiter &&
                        current != delimiters.paramDelimiter && current != '\0';
       ++scanned) {
    // Past the stored data every position yields the same non-delimiter
    // character up to the limit: jump there instead of reading each one.
    if (kPastStore != delimiters.recordDelimiter &&
        kPastStore != delimiters.paramDelimiter && regionRestIsPastStore()) {
      readPos = readLimit + 1;
    }
    if (scanned >= kLongScan) jumpOverRun(RunIndex::Run::kNoDelimiter, 0);
    current = advance();
  }
}

char ParameterReader::skipBlanks() {
  char c = advance();
  endRecordAt(c);
  for (int scanned = 0; c == ' '; ++scanned) {
    if (scanned >= kLongScan) jumpOverRun(RunIndex::Run::kBlank, 0);
    c = advance();
  }
  endRecordAt(c);
  return c;
}

std::string ParameterReader::readString() {
  char c = skipBlanks();
  std::int32_t count = 0;
  if (c != delimiters.paramDelimiter && c != delimiters.recordDelimiter) {
    while (isDigit(c)) {
      count = accumulateSaturating(count, c);
      c = advance();
    }
    endRecordAt(c);
    c = advance();  // The H, not examined.
  }

  std::string text;
  // What the region can still serve bounds the allocation, not the count:
  // the current character `c` (read from readPos - 1) and every one up to
  // readLimit, which is readLimit - readPos + 2 characters.
  const std::int64_t servable = readLimit - readPos + 2;
  text.reserve(static_cast<std::size_t>(
      std::max<std::int64_t>(0, std::min<std::int64_t>(count, servable))));
  bool ended = false;  // A string never holds a NUL: the text ends there.
  for (std::int64_t left = count; left > 0; --left) {
    if (c == '\0') ended = true;
    if (!ended) text.push_back(c);
    if (readPos > readLimit) {
      // Every read from here on yields NUL: consume the rest at once.
      readPos += left;
      c = '\0';
      break;
    }
    c = advance();
  }
  endRecordAt(c);
  skipToDelimiter(c);
  endRecordAt(c);
  return text;
}

bool ParameterReader::readSign(char& c) {
  const bool negative = c == '-';
  if (c == '+' || c == '-') c = advance();
  endRecordAt(c);
  return negative;
}

std::int32_t ParameterReader::readInt() {
  char c = skipBlanks();
  const bool negative = readSign(c);
  std::uint32_t value = 0;
  for (int scanned = 0; isDigit(c); ++scanned) {
    value = accumulateWrapping(value, c);
    // Every digit so far is followed by at least 32 more: none counts.
    if (scanned >= kLongScan &&
        jumpOverRun(RunIndex::Run::kDigit, kDecidingDigits) > 0) {
      value = 0;
    }
    c = advance();
  }
  endRecordAt(c);
  if (negative) value = 0U - value;
  skipToDelimiter(c);
  endRecordAt(c);
  return static_cast<std::int32_t>(value);
}

double ParameterReader::readReal() {
  char c = skipBlanks();
  const bool negative = readSign(c);

  std::array<char, kMaxRealDigits> digits{};
  int stored = 0;
  std::int64_t integerDigits = 0;
  while (isDigit(c)) {
    if (stored < kMaxRealDigits) digits[static_cast<std::size_t>(stored++)] = c;
    ++integerDigits;
    c = advance();
  }
  endRecordAt(c);
  if (c == '.') {
    c = advance();
    while (isDigit(c)) {
      if (stored < kMaxRealDigits) {
        digits[static_cast<std::size_t>(stored++)] = c;
      }
      c = advance();
    }
    endRecordAt(c);
  }
  double value = magnitudeFromDigits(digits, stored, integerDigits);
  value *= negative ? -1.0 : 1.0;

  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    c = advance();
    endRecordAt(c);
    const bool negativeExponent = readSign(c);
    std::int32_t exponent = 0;
    while (isDigit(c)) {
      exponent = accumulateSaturating(exponent, c);
      c = advance();
    }
    endRecordAt(c);
    value = applyExponent(value, exponent, negativeExponent);
  }
  // The character that ended the number is consumed, whatever it is.
  return value;
}

void ParameterReader::readInts(std::span<std::int32_t> values) {
  for (std::int32_t& value : values) value = readInt();
}

void ParameterReader::readReals(std::span<double> values) {
  for (double& value : values) value = readReal();
}

void ParameterReader::seekParameters(const DirectoryEntry& entry,
                                     bool checkType) {
  // A pointer below 1 names no line of the store: the whole region then
  // lies past the stored data.
  const std::int64_t offset =
      entry.parameterPointer < 1
          ? std::numeric_limits<std::int64_t>::max()
          : (static_cast<std::int64_t>(entry.parameterPointer) - 1) *
                kParameterColumns;
  setRegion(offset, static_cast<std::int64_t>(entry.parameterLineCount) *
                        kParameterColumns);
  if (!checkType) return;
  if (readInt() != entry.entityType) {
    warning(messages::kTypeMismatch, entry.sequence);
  }
}

bool ParameterReader::checkTypeFromHead(const DirectoryEntry& entry,
                                        std::string_view head) const {
  // Nine digits cannot wrap around; a sign, an empty parameter or anything
  // after the digits but a delimiter is left to readInt().
  constexpr std::size_t kMostDigits = 9;
  std::size_t at = head.find_first_not_of(' ');
  if (at == std::string_view::npos) return false;
  std::int32_t value = 0;
  const std::size_t first = at;
  for (; at < head.size() && isDigit(head[at]); ++at) {
    if (at - first == kMostDigits) return false;
    value = value * 10 + digitValue(head[at]);
  }
  if (at == first || at == head.size()) return false;
  if (head[at] != delimiters.paramDelimiter &&
      head[at] != delimiters.recordDelimiter) {
    return false;
  }
  if (value != entry.entityType) {
    warning(messages::kTypeMismatch, entry.sequence);
  }
  return true;
}

std::int64_t ParameterReader::parameterCapacity(
    const DirectoryEntry& entry) const {
  if (entry.parameterPointer < 1 || entry.parameterLineCount < 1) return 0;
  const std::int64_t begin =
      (static_cast<std::int64_t>(entry.parameterPointer) - 1) *
      kParameterColumns;
  const std::int64_t length =
      static_cast<std::int64_t>(entry.parameterLineCount) * kParameterColumns;
  const std::int64_t stored = store.size() - begin;
  return std::max<std::int64_t>(0, std::min(stored, length));
}

}  // namespace surfmend
