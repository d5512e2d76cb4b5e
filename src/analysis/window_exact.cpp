#include "analysis/window_exact.h"

#include <algorithm>
#include <climits>

namespace kelvaron::window_exact {

Grid grid_of(const float* v, std::size_t n) {
  int low = INT_MAX;
  int high = INT_MIN;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t b = std::bit_cast<std::uint32_t>(v[i]);
    if (!finite_bits(b) || (b & 0x7FFFFFFFu) == 0) continue;
    low = std::min(low, low_exponent(v[i]));
    high = std::max(high, high_exponent(v[i]));
  }
  Grid grid;
  if (low == INT_MAX) return grid;  // no finite non-zero value: every V is 0
  grid.emin = low;
  grid.width = high - low + 1;
  grid.unit = pow2(low);
  grid.to_units = pow2(-low);
  return grid;
}

}  // namespace kelvaron::window_exact
