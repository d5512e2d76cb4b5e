// The number form of the result header (TSeg, alpha) and of the messages
// that name such a number: nine significant digits, no surrounding blanks.
// Fixed notation for magnitudes in [0.1, 1e9) (10.0000000, 0.500000000,
// 123456792.), otherwise one digit, a point, eight digits and an exponent
// (0.00000000E+00, 5.00000007E-02, 1.00000000E+09).  NaN and Inf stand
// alone, with a minus sign when the sign bit is set (-NaN, Inf).
#pragma once

#include <string>

namespace kelvaron {

std::string format_header_number(float v);

}  // namespace kelvaron
