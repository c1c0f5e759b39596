#ifndef SURFMEND_IGES_PARAMETER_WRITER_H_
#define SURFMEND_IGES_PARAMETER_WRITER_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "iges/delimiters.h"
#include "iges/line_layout.h"
#include "io/scratch_store.h"

namespace surfmend {

// The parameter writer over one store of fixed-width lines: each token
// writer packs one parameter and its delimiter into the line being built,
// by the placement rules of its kind, and full lines go to the store as
// they are, without line ends. Records of 64-column lines go to the
// parameter store; the Global section is rewritten as one record of
// 72-column lines.
class ParameterWriter {
 public:
  // Where a finished record lies: its first line (counted from 1 in the
  // store) and its number of lines.
  struct Record {
    std::int64_t firstLine = 0;
    std::int64_t lineCount = 0;
  };

  // The store and the delimiters must outlive the writer. `width` is at
  // most 72.
  ParameterWriter(ScratchStore& lineStore, const Delimiters& fileDelimiters,
                  int width);
  ParameterWriter(const ParameterWriter&) = delete;
  ParameterWriter& operator=(const ParameterWriter&) = delete;

  // Reals are written with `digits` significant digits.
  void setRealDigits(int digits) { realDigitCount = digits; }
  int realDigits() const { return realDigitCount; }

  // Starts a record at the end of the store.
  void beginRecord();
  // Starts a record at `offset`, a multiple of the line width: lines that
  // stand there are overwritten.
  void beginRecordAt(std::int64_t offset);
  // Closes the record with the record delimiter and flushes its last line.
  Record endRecord();

  void writeEmpty();
  void writeInt(std::int32_t value);
  void writeReal(double value);
  // A Hollerith string; the empty text is written as an empty parameter.
  void writeString(std::string_view text);
  // Pads the line being built with blanks and hands it to the store.
  void flushLine();

  // Characters placed on the line being built.
  int lineFill() const { return fill; }

 private:
  void placeToken(std::string_view token);
  void placePrefix(std::string_view prefix);
  void placeCharacter(char c);
  void placeText(std::string_view text);

  ScratchStore& store;
  const Delimiters& delimiters;
  const int lineWidth;
  int realDigitCount = 15;
  std::array<char, kDataColumns> lineBuffer{};
  int fill = 0;
  Record record;
};

}  // namespace surfmend

#endif  // SURFMEND_IGES_PARAMETER_WRITER_H_
