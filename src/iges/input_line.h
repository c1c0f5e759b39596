#ifndef SURFMEND_IGES_INPUT_LINE_H_
#define SURFMEND_IGES_INPUT_LINE_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "iges/line_layout.h"
#include "io/input_stream.h"

namespace surfmend {

// One physical line of the exchange file as the section reader sees it: up
// to 80 stored characters (NULs included) and the section letter.
struct InputLine {
  // Every column of a line (line_layout.h); a longer line goes on as the
  // next one.
  static constexpr int kMaxLength = kLineColumns;

  std::array<char, kMaxLength + 1> text{};
  int length = 0;
  // Column 73, or NUL for a line of 72 characters or fewer.
  char letter = '\0';

  // Column `column` (counted from 1) of the data columns 1 to 72; NUL past
  // the stored characters.
  char at(int column) const {
    return column >= 1 && column <= dataLength()
               ? text[static_cast<std::size_t>(column - 1)]
               : '\0';
  }
  int dataLength() const {
    return length < kDataColumns ? length : kDataColumns;
  }
  // The data columns as text: they end early at the first NUL.
  std::string_view dataText() const;
  // Columns first..first+count-1 of the data, raw (NULs included), cut at
  // the end of the stored characters.
  std::string_view columns(int first, int count) const;
};

// The stored characters of one line, wherever they are: in an InputLine, or
// a plain line of 80 characters still in the input's buffer.
class LineColumns {
 public:
  explicit LineColumns(const InputLine& line)
      : text(line.text.data()), length(line.length) {}
  // The 80 characters of a plain line at `line`.
  static LineColumns plain(const char* line) {
    return LineColumns(line, InputLine::kMaxLength);
  }

  // As InputLine::columns.
  std::string_view columns(int first, int count) const {
    const int begin = std::clamp(first - 1, 0, length);
    const int end = std::clamp(first - 1 + count, begin, length);
    return {text + begin, static_cast<std::size_t>(end - begin)};
  }

 private:
  LineColumns(const char* characters, int count)
      : text(characters), length(count) {}

  const char* text;
  int length;
};

inline std::string_view InputLine::columns(int first, int count) const {
  return LineColumns(*this).columns(first, count);
}

// Whether the 80 characters at `text` make a plain line with `letter` in
// column 73: none is a line end, and the first is no character that the
// reader skips between lines (a line end or NUL).
bool isPlainLineText(const char* text, char letter);
// Whether the reader skips all of `bytes` between two lines: each is a line
// end or NUL.
bool separatesLines(std::string_view bytes);

// Reads the lines of one input in order. CR, LF and CRLF end a line alike;
// runs of line ends and NULs between lines vanish; a line longer than 80
// characters goes on as the next line. At the end of the input every call
// gives an empty line.
class LineReader {
 public:
  explicit LineReader(InputStream& stream) : input(stream) {}

  // The input it reads.
  InputStream& stream() const { return input; }

  // Reads the next line; returns its section letter. At the end of the
  // input every call gives an empty line, and atEnd() says so.
  char readLine(InputLine& line);
  // Whether the line readLine() gave last was the input's end, not a line.
  bool atEnd() const { return reachedEnd; }
  // Whether anything but line ends and NULs follows the line readLine()
  // gave last: a line of its own, unread. Reads on to find out, and takes
  // more than kLongestTail such bytes in a row for a line (an endless
  // device could hold the answer back for ever).
  bool moreFollows();
  static constexpr long kLongestTail = 1L << 20;
  // Goes on at `offset` in a mapped input, the start of a line that
  // follows the one readLine() gave last, with `lines` more lines read:
  // for lines that were taken where they lie, unread.
  void skipLinesTo(std::int64_t offset, long lines);
  // The number of the line readLine() gave last, as an editor counts the
  // input's lines: from 1, each ended by LF, CR or CR LF. The part of an
  // over-long line that goes on as the next line keeps its number.
  long lineNumber() const { return currentLine; }

  // Hands each of the lines that follow to `take` as a pointer to its 80
  // characters, for as long as each is a plain line: ended by LF or CR LF,
  // exactly 80 characters with `letter` in column 73, and whole in the
  // buffer. The first other line is left to readLine(). The lines are the
  // ones readLine() would give, without copying them out of the buffer.
  template <typename Take>
  void takePlainLines(char letter, Take&& take);
  // The same for pairs of lines: `take` gets both lines of each pair of
  // plain lines, and a pair of which either line is not plain is left to
  // readLine().
  template <typename TakePair>
  void takePlainLinePairs(char letter, TakePair&& take);

 private:
  // The start of the plain line with `letter` that follows the last line
  // read, or nullptr when the next line is not one or is not whole in the
  // buffer.
  const char* nextPlainLine(char letter) const;
  // The same for the line after the one that `data` ends (at its line end),
  // with `available` characters buffered from `data` on.
  static const char* plainLineAt(const char* data, std::size_t available,
                                 char letter);

  InputStream& input;
  // The run of line ends and NULs after a line is skipped only when the
  // next line is asked for: nothing after the line that ends the reading
  // (a Terminate line followed by an endless tail) is ever read.
  bool skipBeforeNextLine = false;
  long lineEnds = 0;  // Consumed so far.
  long currentLine = 0;
  bool reachedEnd = false;
};

template <typename Take>
void LineReader::takePlainLines(char letter, Take&& take) {
  while (const char* const line = nextPlainLine(letter)) {
    take(line);
    // The line end before it, taken with it.
    currentLine = ++lineEnds + 1;
    // The line end after it stays unread, as after readLine().
    input.skip(static_cast<std::size_t>(line - input.buffered()) +
               InputLine::kMaxLength);
  }
}

template <typename TakePair>
void LineReader::takePlainLinePairs(char letter, TakePair&& take) {
  constexpr auto kLength = static_cast<std::size_t>(InputLine::kMaxLength);
  while (const char* const first = nextPlainLine(letter)) {
    const char* const afterFirst = first + kLength;
    const std::size_t available =
        input.bufferedCount() -
        static_cast<std::size_t>(afterFirst - input.buffered());
    const char* const second = plainLineAt(afterFirst, available, letter);
    if (second == nullptr) return;
    take(first, second);
    lineEnds += 2;
    currentLine = lineEnds + 1;
    input.skip(static_cast<std::size_t>(second - input.buffered()) + kLength);
  }
}

}  // namespace surfmend

#endif  // SURFMEND_IGES_INPUT_LINE_H_
