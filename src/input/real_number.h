// Reading one real number token, as the series and configuration files
// write them.
#pragma once

#include <string_view>

namespace kelvaron {

// Converts `token` to the nearest single-precision value (correctly
// rounded).  Accepted: an optional sign, digits with an optional decimal
// point (at least one digit), and an optional exponent introduced by E, e,
// D or d with an optional sign and at least one digit; or NaN, Inf or
// Infinity in any case with an optional sign.  A magnitude beyond the
// single-precision range gives an infinity of its sign; one below it rounds
// to a subnormal or zero.  False, with `out` untouched, for anything else.
// With `point` ',' the decimal mark is a comma (3,14), and a point is no
// part of a number.
bool parse_real(std::string_view token, float& out, char point = '.');

// Reads the decimal number (the grammar above, without NaN and Inf) that
// begins at `first`, as long as it goes before `last`, and converts it as
// parse_real does.  An exponent letter is taken only with its digits.
// Returns the end of the number, or nullptr, with `out` untouched, when the
// text does not begin with one.
const char* scan_decimal(const char* first, const char* last, float& out);
// scan_decimal with a comma for the decimal mark.
const char* scan_decimal_comma(const char* first, const char* last, float& out);

}  // namespace kelvaron
