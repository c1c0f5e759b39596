#include "iges/input_line.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace surfmend {
namespace {

bool endsLine(int c) {
  return c == '\n' || c == '\r' || c == InputStream::kEnd;
}
bool isSkippedBetweenLines(int c) { return c == '\n' || c == '\r' || c == 0; }

// Whether any of the 80 characters of a line is LF or CR: five 16-byte
// compares for each where the processor has them, one loop without an early
// exit (which compilers vectorise as they can) elsewhere.
bool holdsLineEnd(const char* text) {
  constexpr std::size_t kLength = InputLine::kMaxLength;
#if defined(__SSE2__)
  constexpr std::size_t kBlock = sizeof(__m128i);
  static_assert(kLength % kBlock == 0);
  const __m128i lineFeeds = _mm_set1_epi8('\n');
  const __m128i returns = _mm_set1_epi8('\r');
  __m128i found = _mm_setzero_si128();
  for (std::size_t at = 0; at < kLength; at += kBlock) {
    __m128i block;
    std::memcpy(&block, text + at, kBlock);
    found = _mm_or_si128(found, _mm_cmpeq_epi8(block, lineFeeds));
    found = _mm_or_si128(found, _mm_cmpeq_epi8(block, returns));
  }
  return _mm_movemask_epi8(found) != 0;
#else
  unsigned char found = 0;
  for (std::size_t at = 0; at < kLength; ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    found |= static_cast<unsigned char>((c == '\n') | (c == '\r'));
  }
  return found != 0;
#endif
}

}  // namespace

bool isPlainLineText(const char* text, char letter) {
  return !isSkippedBetweenLines(text[0]) && text[kLetterColumn - 1] == letter &&
         !holdsLineEnd(text);
}

bool separatesLines(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) {
    return isSkippedBetweenLines(static_cast<unsigned char>(c));
  });
}

std::string_view InputLine::dataText() const {
  const auto size = static_cast<std::size_t>(dataLength());
  const void* const nul = std::memchr(text.data(), 0, size);
  if (nul == nullptr) return {text.data(), size};
  return {text.data(), static_cast<std::size_t>(static_cast<const char*>(nul) -
                                                text.data())};
}

namespace {

// The characters of a line up to its end or to the 80th, when all of them
// and the character that ends the line are already buffered: found with two
// block scans instead of one call per character. Returns false otherwise.
bool readBufferedLine(InputStream& input, InputLine& line) {
  constexpr auto kMax = static_cast<std::size_t>(InputLine::kMaxLength);
  if (input.bufferedCount() <= kMax) return false;
  const char* const data = input.buffered();
  std::size_t length = kMax;
  if (const void* lf = std::memchr(data, '\n', kMax)) {
    length = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
  }
  if (const void* cr = std::memchr(data, '\r', length)) {
    length = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
  }
  std::memcpy(line.text.data(), data, length);
  line.length = static_cast<int>(length);
  input.skip(length);
  return true;
}

void readLineCharacterByCharacter(InputStream& input, InputLine& line) {
  line.length = 0;
  int c = input.get();
  while (!endsLine(c)) {
    // The 81st character ends the line unstored and begins the next one.
    if (line.length == InputLine::kMaxLength) break;
    line.text[static_cast<std::size_t>(line.length++)] = static_cast<char>(c);
    c = input.get();
  }
  if (c != InputStream::kEnd) input.unget();
}

}  // namespace

const char* LineReader::nextPlainLine(char letter) const {
  if (!skipBeforeNextLine) return nullptr;
  return plainLineAt(input.buffered(), input.bufferedCount(), letter);
}

const char* LineReader::plainLineAt(const char* data, std::size_t available,
                                    char letter) {
  constexpr auto kLength = static_cast<std::size_t>(InputLine::kMaxLength);
  // The line end of the last line (LF, or CR LF), the line, and the
  // character after it, which must end it.
  constexpr std::size_t kMostNeeded = 2 + kLength + 1;
  if (available < kMostNeeded) return nullptr;
  if (data[0] == '\r' && data[1] == '\n') {
    data += 2;
  } else if (data[0] == '\n') {
    data += 1;
  } else {
    return nullptr;
  }
  // A further line end or NUL would be skipped too: not a plain case.
  if (data[kLength] != '\n' && data[kLength] != '\r') return nullptr;
  return isPlainLineText(data, letter) ? data : nullptr;
}

void LineReader::skipLinesTo(std::int64_t offset, long lines) {
  input.skipTo(offset);
  skipBeforeNextLine = false;
  lineEnds += lines;
  currentLine = lineEnds + 1;
}

bool LineReader::moreFollows() {
  if (reachedEnd) return false;
  // The stored part of the line is read; what ended it is not.
  for (long skipped = 0; skipped <= kLongestTail; ++skipped) {
    const int c = input.get();
    if (c == InputStream::kEnd) return false;
    if (!isSkippedBetweenLines(c)) return true;
  }
  return true;
}

char LineReader::readLine(InputLine& line) {
  if (skipBeforeNextLine) {
    // From the character that ended the last line on, line ends and NULs
    // vanish; the first other character begins this line.
    int c = input.get();
    int last = 0;
    while (isSkippedBetweenLines(c)) {
      // CR LF ends one line; NULs end none.
      if (c == '\r' || (c == '\n' && last != '\r')) ++lineEnds;
      last = c;
      c = input.get();
    }
    if (c != InputStream::kEnd) input.unget();
  }
  skipBeforeNextLine = true;
  currentLine = lineEnds + 1;
  if (!readBufferedLine(input, line)) readLineCharacterByCharacter(input, line);
  line.text[static_cast<std::size_t>(line.length)] = '\0';
  // Only the first line can be empty and yet be a line (the input begins
  // with a line end): the end of the input is asked for, not guessed.
  if (line.length == 0) {
    const int c = input.get();
    reachedEnd = c == InputStream::kEnd;
    if (!reachedEnd) input.unget();
  }

  line.letter =
      line.length >= kLetterColumn ? line.text[kLetterColumn - 1] : '\0';
  return line.letter;
}

}  // namespace surfmend
