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
bool parse_real(std::string_view token, float& out);

}  // namespace kelvaron
