#ifndef SURFMEND_IGES_REAL_TEXT_H_
#define SURFMEND_IGES_REAL_TEXT_H_

#include <string>

namespace surfmend {

// The shortest free-format text of a real rounded to `digits` significant
// digits (1 to 17), taken from its "%+W.PE" conversion with W = digits + 6
// and P = digits - 1: no '+' sign, the point always written, trailing zeros
// after the point dropped, and an exponent exactly when it is below -1 or
// at least `digits` (1., .5, 100., 5.E-02, 1.E15). Infinities become
// +-9.999E300 and NaN becomes 0.
std::string realText(double value, int digits);

}  // namespace surfmend

#endif  // SURFMEND_IGES_REAL_TEXT_H_
