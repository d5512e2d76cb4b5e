// The configuration's refusal of an alpha the limits cannot use (one that
// alpha_allowed in stats/variance_limits.h rejects), shared by the reader
// and the Python module so that both say it alike.
#pragma once

#include <string>

namespace kelvaron {

// Why `alpha` is refused, as the configuration's diagnostic says it; the
// number in the form of the result header.
std::string alpha_refusal(float alpha);

}  // namespace kelvaron
