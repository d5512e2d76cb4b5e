// The number forms of the result file; the configuration's messages show
// numbers in the header form too, so the forms sit below both.
//
// E-form field, 12 characters, right-aligned: the value as 0.dddddd times a
// power of ten, the six digits correctly rounded (an exact tie goes to the
// even digit, as the C library's %E does), e.g. 0.525000E+01.  A negative
// value drops the 0 before the point: -.750000E+00.  NaN and Inf stand at the
// left of the field, with a minus sign when the sign bit is set, followed by
// blanks ("-NaN        ").
//
// Header number form: nine significant digits, no surrounding blanks.  Fixed
// notation for magnitudes in [0.1, 1e9) (10.0000000, 0.500000000,
// 123456792.), otherwise one digit, a point, eight digits and an exponent
// (0.00000000E+00, 5.00000007E-02, 1.00000000E+09).  NaN and Inf as above.
#pragma once

#include <string>

namespace kelvaron {

constexpr int kEFormWidth = 12;

// Writes the 12 characters of the E-form field of v to out (no terminator).
void format_eform(float v, char* out);

std::string format_header_number(float v);

}  // namespace kelvaron
