// The parameter writer of IgesFile: tokens packed into fixed-width lines on
// the active store, by the placement rules of each kind of token.

#include <charconv>
#include <cstring>

#include "iges/iges_file.h"
#include "iges/real_text.h"

namespace surfmend {

void IgesFile::flushLine() {
  const auto width = static_cast<std::size_t>(lineWidth);
  const auto filled = static_cast<std::size_t>(fill);
  std::memset(lineBuffer.data() + filled, ' ', width - filled);
  activeStream->write(lineBuffer.data(), width);
  ++recordLineCount;
  fill = 0;
}

// Integer and real tokens are never split; one may end in the last column.
void IgesFile::placeToken(std::string_view token) {
  if (fill + static_cast<int>(token.size()) > lineWidth) flushLine();
  std::memcpy(lineBuffer.data() + fill, token.data(), token.size());
  fill += static_cast<int>(token.size());
}

// A Hollerith prefix is never split and never ends in the last column, so
// its string's first character always follows it on the same line.
void IgesFile::placePrefix(std::string_view prefix) {
  if (fill + static_cast<int>(prefix.size()) >= lineWidth) flushLine();
  std::memcpy(lineBuffer.data() + fill, prefix.data(), prefix.size());
  fill += static_cast<int>(prefix.size());
}

void IgesFile::placeCharacter(char c) {
  if (fill >= lineWidth) flushLine();
  lineBuffer[static_cast<std::size_t>(fill++)] = c;
}

// String text runs on across lines wherever a line is full.
void IgesFile::placeText(std::string_view text) {
  while (!text.empty()) {
    if (fill >= lineWidth) flushLine();
    const std::size_t room = static_cast<std::size_t>(lineWidth - fill);
    const std::size_t chunk = std::min(room, text.size());
    std::memcpy(lineBuffer.data() + fill, text.data(), chunk);
    fill += static_cast<int>(chunk);
    text.remove_prefix(chunk);
  }
}

void IgesFile::writeEmpty() { placeCharacter(parameterDelimiter); }

void IgesFile::writeInt(std::int32_t value) {
  std::array<char, 16> token{};
  const auto [end, error] =
      std::to_chars(token.data(), token.data() + token.size() - 1, value);
  *end = parameterDelimiter;
  placeToken({token.data(), static_cast<std::size_t>(end + 1 - token.data())});
}

void IgesFile::writeReal(double value) {
  std::string token = realText(value, realDigitCount, realFormatText.data());
  token += parameterDelimiter;
  placeToken(token);
}

void IgesFile::writeString(std::string_view text) {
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
  placeCharacter(parameterDelimiter);
}

void IgesFile::beginRecord() {
  fill = 0;
  recordLineCount = 0;
  activeStream->seekEnd();
  recordStartLine = activeStream->position() / kParameterColumns + 1;
}

void IgesFile::endRecord(DirectoryEntry& entry) {
  if (fill > 0) lineBuffer[static_cast<std::size_t>(fill - 1)] = recordEnd;
  flushLine();
  entry.parameterPointer = static_cast<int>(recordStartLine);
  entry.parameterLineCount = static_cast<int>(recordLineCount);
  writeEntry(entry);
}

}  // namespace surfmend
