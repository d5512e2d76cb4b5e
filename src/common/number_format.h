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
// The header's number form is common/header_number.h: a configuration
// message writes it too.
#pragma once

#include "common/header_number.h"

namespace kelvaron {

constexpr int kEFormWidth = 12;

// Writes the 12 characters of the E-form field of v to out (no terminator).
void format_eform(float v, char* out);

}  // namespace kelvaron
