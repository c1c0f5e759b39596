/*
 * Packs parameters into fixed-width lines. Every write call places its value with a parameter
 * delimiter behind it, and a full line is flushed only when the next piece needs room. So the last
 * delimiter is still in the buffer when endRecord turns it into the record delimiter. A record is
 * a begin call, the writes, then endRecord, with the fill and the line count carried between them.
 */
#include "iges/parameter_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "iges/real_text.h"

namespace surfmend {

ParameterWriter::ParameterWriter(ScratchStore& lineStore,
                                 const Delimiters& fileDelimiters, int width)
    : store(lineStore), delimiters(fileDelimiters), lineWidth(width) {}

void ParameterWriter::flushLine() {
  const auto width = static_cast<std::size_t>(lineWidth);
  const auto filled = static_cast<std::size_t>(fill);
  // Columns past the fill may still hold text of an earlier line.
  std::memset(lineBuffer.data() + filled, ' ', width - filled);
  store.write(lineBuffer.data(), width);
  ++record.lineCount;
  fill = 0;
}

// Integer and real tokens are never split; one may end in the last column.
void ParameterWriter::placeToken(std::string_view token) {
  if (fill + static_cast<int>(token.size()) > lineWidth) flushLine();
  std::memcpy(lineBuffer.data() + fill, token.data(), token.size());
  fill += static_cast<int>(token.size());
}

// A Hollerith prefix is never split and never ends in the last column, so
// its string's first character always follows it on the same line.
void ParameterWriter::placePrefix(std::string_view prefix) {
  // With 62 of 64 columns filled, "2H" would end in column 64 and moves on; with 61 filled it ends
  // in column 63 and leaves one column.
  if (fill + static_cast<int>(prefix.size()) >= lineWidth) flushLine();
  std::memcpy(lineBuffer.data() + fill, prefix.data(), prefix.size());
  fill += static_cast<int>(prefix.size());
}

void ParameterWriter::placeCharacter(char c) {
  if (fill >= lineWidth) flushLine();
  lineBuffer[static_cast<std::size_t>(fill++)] = c;
}

// String text runs on across lines wherever a line is full.
void ParameterWriter::placeText(std::string_view text) {
  while (!text.empty()) {
    if (fill >= lineWidth) flushLine();
    const std::size_t room = static_cast<std::size_t>(lineWidth - fill);
    const std::size_t chunk = std::min(room, text.size());
    std::memcpy(lineBuffer.data() + fill, text.data(), chunk);
    fill += static_cast<int>(chunk);
    text.remove_prefix(chunk);
  }
}

void ParameterWriter::writeEmpty() {
  placeCharacter(delimiters.paramDelimiter);
}

void ParameterWriter::writeInt(std::int32_t value) {
  std::array<char, 16> token{};
  // The range stops one short of the array so that *end can take the delimiter; INT_MIN needs 11
  // characters, 12 with it.
  const auto [end, error] =
      std::to_chars(token.data(), token.data() + token.size() - 1, value);
  *end = delimiters.paramDelimiter;
  placeToken({token.data(), static_cast<std::size_t>(end + 1 - token.data())});
}

void ParameterWriter::writeReal(double value) {
  std::string token = realText(value, realDigitCount);
  token += delimiters.paramDelimiter;
  placeToken(token);
}

void ParameterWriter::writeString(std::string_view text) {
  // The cut comes before the count is taken, so the prefix matches the text placed. Without a NUL,
  // find returns npos and substr keeps everything.
  text = text.substr(0, text.find('\0'));
  if (text.empty()) {
    writeEmpty();
    return;
  }
  std::array<char, 24> prefix{};
  const auto [end, error] = std::to_chars(
      prefix.data(), prefix.data() + prefix.size() - 1, text.size());
  *end = 'H';
  placePrefix(
      {prefix.data(), static_cast<std::size_t>(end + 1 - prefix.data())});
  placeText(text);
  placeCharacter(delimiters.paramDelimiter);
}

void ParameterWriter::beginRecord() { beginRecordAt(store.size()); }

void ParameterWriter::beginRecordAt(std::int64_t offset) {
  fill = 0;
  store.seek(offset);
  record = {offset / lineWidth + 1, 0};
}

ParameterWriter::Record ParameterWriter::endRecord() {
  // A record without parameters has no delimiter to replace; the flush below still gives it one
  // blank line.
  if (fill > 0) {
    lineBuffer[static_cast<std::size_t>(fill - 1)] = delimiters.recordDelimiter;
  }
  flushLine();
  return record;
}

}  // namespace surfmend
