#ifndef SURFMEND_IGES_LINE_LAYOUT_H_
#define SURFMEND_IGES_LINE_LAYOUT_H_

// The fixed columns of an exchange-file line, counted from 1, and the
// characters that fill them.
namespace surfmend {

// A whole line: data, section letter and sequence number.
inline constexpr int kLineColumns = 80;
// The data of a Start, Global or Directory line: columns 1-72.
inline constexpr int kDataColumns = 72;
// The data of a Parameter line: columns 1-64; 65-72 hold the back pointer.
inline constexpr int kParameterColumns = 64;
// The section letter (S, G, D, P, T); 74-80 hold the sequence number.
inline constexpr int kLetterColumn = 73;
inline constexpr int kSequenceColumns = 7;
// The most lines a section can number in those columns.
inline constexpr long kMostSectionLines = 9999999;
// A directory field: nine of them in the data columns of each D line.
inline constexpr int kFieldColumns = 8;

// Whether `c` is a decimal digit, in any locale.
inline constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace surfmend

#endif  // SURFMEND_IGES_LINE_LAYOUT_H_
