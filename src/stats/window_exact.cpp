#include "stats/window_exact.h"

#include <algorithm>
#include <climits>

namespace kelvaron::window_exact {

namespace {

// The least and greatest bit exponents of the finite non-zero values among
// v[0 .. n-1]; low = INT_MAX when there are none.  any / all: the OR / AND
// of all their bit patterns.
//
// The values' significand bits are ORed together per exponent field: within
// one field, the lowest set bit of the OR is the lowest among the values and
// its highest the highest, so this needs one pass of loads and ORs and no
// per-value bit scan.  Four tables, so that neighbours of one field do not
// wait on each other's stores.
void bit_range(const float* v, std::size_t n, int& low, int& high, std::uint32_t& any, std::uint32_t& all) {
  constexpr std::size_t kTables = 4;
  std::uint32_t bits[kTables][256] = {};
  std::uint32_t bits_or = 0, bits_and = ~std::uint32_t{0};
  std::size_t i = 0;
  for (; i + kTables <= n; i += kTables) {
    for (std::size_t k = 0; k < kTables; ++k) {
      const std::uint32_t b = std::bit_cast<std::uint32_t>(v[i + k]);
      const std::uint32_t e = (b >> 23) & 0xFFu;
      // The hidden bit of a normal value, so that a field shows as present.
      bits[k][e] |= (b & 0x7FFFFFu) | (e != 0 ? 0x800000u : 0u);
      bits_or |= b;
      bits_and &= b;
    }
  }
  for (; i < n; ++i) {
    const std::uint32_t b = std::bit_cast<std::uint32_t>(v[i]);
    const std::uint32_t e = (b >> 23) & 0xFFu;
    bits[0][e] |= (b & 0x7FFFFFu) | (e != 0 ? 0x800000u : 0u);
    bits_or |= b;
    bits_and &= b;
  }
  any = bits_or;
  all = bits_and;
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

Grid grid_from(int low, int high, std::uint32_t any, std::uint32_t all) {
  Grid grid;
  grid.nonneg = (any >> 31) == 0;
  grid.nonpos = (all >> 31) == 1;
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
  std::uint32_t any = 0, all = 0;
  bit_range(v, n, low, high, any, all);
  return grid_from(low, high, any, all);
}

Grid grid_of(const float* v, std::size_t n, std::size_t block, std::vector<int>& block_low) {
  block_low.clear();
  int low = INT_MAX, high = INT_MIN;
  std::uint32_t any = 0, all = ~std::uint32_t{0};
  for (std::size_t from = 0; from < n; from += block) {
    int l = 0, h = 0;
    std::uint32_t a = 0, b = 0;
    bit_range(v + from, std::min(block, n - from), l, h, a, b);
    block_low.push_back(l);
    low = std::min(low, l);
    high = std::max(high, h);
    any |= a;
    all &= b;
  }
  return grid_from(low, high, any, all);
}

}  // namespace kelvaron::window_exact
