#include "analysis/window_exact.h"

#include <algorithm>
#include <climits>

namespace kelvaron::window_exact {

namespace {

// The least and greatest bit exponents of the finite non-zero values among
// v[0 .. n-1]; low = INT_MAX when there are none.
//
// The values' significand bits are ORed together per exponent field: within
// one field, the lowest set bit of the OR is the lowest among the values and
// its highest the highest, so this needs one pass of loads and ORs and no
// per-value bit scan.  Four tables, so that neighbours of one field do not
// wait on each other's stores.
void bit_range(const float* v, std::size_t n, int& low, int& high) {
  constexpr std::size_t kTables = 4;
  std::uint32_t bits[kTables][256] = {};
  std::size_t i = 0;
  for (; i + kTables <= n; i += kTables) {
    for (std::size_t k = 0; k < kTables; ++k) {
      const std::uint32_t b = std::bit_cast<std::uint32_t>(v[i + k]);
      const std::uint32_t e = (b >> 23) & 0xFFu;
      // The hidden bit of a normal value, so that a field shows as present.
      bits[k][e] |= (b & 0x7FFFFFu) | (e != 0 ? 0x800000u : 0u);
    }
  }
  for (; i < n; ++i) {
    const std::uint32_t b = std::bit_cast<std::uint32_t>(v[i]);
    const std::uint32_t e = (b >> 23) & 0xFFu;
    bits[0][e] |= (b & 0x7FFFFFu) | (e != 0 ? 0x800000u : 0u);
  }
  low = INT_MAX;
  high = INT_MIN;
  // Field 255 holds the infinities and NaNs, which have no place on a grid;
  // in field 0 (zeros and subnormals) the weight of bit 0 is 2^-149, in
  // field e > 0 it is 2^(e - 150).
  for (int e = 0; e < 255; ++e) {
    std::uint32_t f = 0;
    for (std::size_t k = 0; k < kTables; ++k) f |= bits[k][e];
    if (f == 0) continue;
    const int base = e == 0 ? -149 : e - 150;
    low = std::min(low, base + std::countr_zero(f));
    high = std::max(high, base + 31 - std::countl_zero(f));
  }
}

Grid grid_from(int low, int high) {
  Grid grid;
  if (low == INT_MAX) return grid;  // no finite non-zero value: every V is 0
  grid.emin = low;
  grid.width = high - low + 1;
  grid.unit = pow2(low);
  grid.to_units = pow2(-low);
  return grid;
}

}  // namespace

Grid grid_of(const float* v, std::size_t n) {
  int low = 0, high = 0;
  bit_range(v, n, low, high);
  return grid_from(low, high);
}

Grid grid_of(const float* v, std::size_t n, std::size_t block, std::vector<int>& block_low) {
  block_low.clear();
  int low = INT_MAX, high = INT_MIN;
  for (std::size_t from = 0; from < n; from += block) {
    int l = 0, h = 0;
    bit_range(v + from, std::min(block, n - from), l, h);
    block_low.push_back(l);
    low = std::min(low, l);
    high = std::max(high, h);
  }
  return grid_from(low, high);
}

}  // namespace kelvaron::window_exact
