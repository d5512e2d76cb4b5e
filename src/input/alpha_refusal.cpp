/*
 * Joins a fixed sentence and the formatted alpha; the range test is the caller's.
 */
#include "input/alpha_refusal.h"

#include "common/number_format.h"

namespace kelvaron {

std::string alpha_refusal(float alpha) {
  return "alpha must lie strictly between 0 and 1 when varconf is true, not " + format_header_number(alpha);
}

}  // namespace kelvaron
