// Signed integers of L 64-bit limbs (two's complement, lowest limb first)
// for the exact sums of the added statistics (window_extras.cpp), and the
// correctly rounded single of a quotient of two of them times a power of
// two.  Every operation is exact modulo 2^(64 L); the callers size L so that
// no true value reaches 2^(64 L - 1).
//
// Rounding A / B * 2^E (B > 0).  With a and b the bit lengths of |A| and B
// and s = b - a + 26, the integer quotient q = floor(|A| 2^s / B) lies in
// [2^25, 2^27), and |A| / B 2^E lies in [q, q + 1) 2^(E - s).  The double
// (2q + r) 2^(E - s - 1), r = 1 when the remainder is not zero, holds q's 26
// or 27 bits with a sticky bit below them; rounding it to single (24 bits
// or fewer where the result is subnormal) rounds the same way the exact
// value does, as the bits beyond 24 are a guard bit, a round bit and a
// sticky one.  The double is exact: its 28 bits are scaled within double's
// range for every quotient here (below 2^300 and either zero or above
// 2^-1000; the smallest ones round to a zero of single either way).
//   Before that long division, a rounding test: both integers converted
//   from their top 64 bits (truncated, then rounded: within 2^-52 of each),
//   their quotient (within 3 2^-53 more), scaled exactly; if the single
//   roundings of the quotient widened by 2^-49 of itself on either side
//   agree, that is the single of the exact value.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "base/fp_model.h"

namespace kelvaron::exact_integer {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

template <int L>
struct Big {
  std::uint64_t w[static_cast<std::size_t>(L)] = {};

  static Big from(Int128 v) {
    Big b;
    b.w[0] = static_cast<std::uint64_t>(v);
    b.w[1] = static_cast<std::uint64_t>(static_cast<UInt128>(v) >> 64);
    const std::uint64_t fill = v < 0 ? ~std::uint64_t{0} : std::uint64_t{0};
    for (int i = 2; i < L; ++i) b.w[i] = fill;
    return b;
  }
  bool negative() const { return (w[L - 1] >> 63) != 0; }
  bool zero() const {
    std::uint64_t any = 0;
    for (int i = 0; i < L; ++i) any |= w[i];
    return any == 0;
  }
};

template <int L>
inline Big<L> operator+(const Big<L>& a, const Big<L>& b) {
  Big<L> r;
  unsigned char carry = 0;
  for (int i = 0; i < L; ++i) {
    const UInt128 s = static_cast<UInt128>(a.w[i]) + b.w[i] + carry;
    r.w[i] = static_cast<std::uint64_t>(s);
    carry = static_cast<unsigned char>(s >> 64);
  }
  return r;
}

template <int L>
inline Big<L> operator-(const Big<L>& a) {
  Big<L> r;
  unsigned char carry = 1;
  for (int i = 0; i < L; ++i) {
    const UInt128 s = static_cast<UInt128>(~a.w[i]) + carry;
    r.w[i] = static_cast<std::uint64_t>(s);
    carry = static_cast<unsigned char>(s >> 64);
  }
  return r;
}

template <int L>
inline Big<L> operator-(const Big<L>& a, const Big<L>& b) {
  return a + (-b);
}

// The product modulo 2^(64 L).
template <int L>
inline Big<L> operator*(const Big<L>& a, const Big<L>& b) {
  Big<L> r;
  for (int i = 0; i < L; ++i) {
    if (a.w[i] == 0) continue;
    std::uint64_t carry = 0;
    for (int j = 0; i + j < L; ++j) {
      const UInt128 p = static_cast<UInt128>(a.w[i]) * b.w[j] + r.w[i + j] + carry;
      r.w[i + j] = static_cast<std::uint64_t>(p);
      carry = static_cast<std::uint64_t>(p >> 64);
    }
  }
  return r;
}

template <int L>
inline Big<L> magnitude(const Big<L>& a) {
  return a.negative() ? -a : a;
}

// Bit length of a non-negative value (0 for zero).
template <int L>
inline int bit_length(const Big<L>& a) {
  for (int i = L - 1; i >= 0; --i)
    if (a.w[i] != 0) return 64 * i + 64 - std::countl_zero(a.w[i]);
  return 0;
}

template <int L>
inline Big<L> shifted_left(const Big<L>& a, int s) {
  Big<L> r;
  const int limbs = s / 64, bits = s % 64;
  for (int i = L - 1; i >= limbs; --i) {
    std::uint64_t v = a.w[i - limbs] << bits;
    if (bits != 0 && i - limbs - 1 >= 0) v |= a.w[i - limbs - 1] >> (64 - bits);
    r.w[i] = v;
  }
  return r;
}

// Non-negative values: a >= b.
template <int L>
inline bool at_least(const Big<L>& a, const Big<L>& b) {
  for (int i = L - 1; i >= 0; --i)
    if (a.w[i] != b.w[i]) return a.w[i] > b.w[i];
  return true;
}

template <int L>
inline void halve(Big<L>& a) {
  for (int i = 0; i < L; ++i) a.w[i] = (a.w[i] >> 1) | (i + 1 < L ? a.w[i + 1] << 63 : 0);
}

// A non-negative value within 2^-52 of itself, as m 2^e with m < 2^64 from
// the top bits (truncated) and converted.
template <int L>
inline double approximate(const Big<L>& a) {
  const int n = bit_length(a);
  if (n <= 64) return static_cast<double>(a.w[0]);
  const int shift = n - 64;
  const int limbs = shift / 64, bits = shift % 64;
  std::uint64_t top = a.w[limbs] >> bits;
  if (bits != 0 && limbs + 1 < L) top |= a.w[limbs + 1] << (64 - bits);
  return std::ldexp(static_cast<double>(top), shift);
}

// single(A / B * 2^E), correctly rounded; B > 0.  A zero A gives +0.
template <int L>
float rounded_quotient(const Big<L>& a, const Big<L>& b, int e) {
  if (a.zero()) return 0.0f;
  const bool minus = a.negative();
  const Big<L> num = magnitude(a);
  const double ad = approximate(num), bd = approximate(b);
  const double q = std::ldexp(ad / bd, e);
  if (q > 0x1p-1000 && q < 0x1p1000) {
    const float lo = single(q * (1.0 - 0x1p-49)), hi = single(q * (1.0 + 0x1p-49));
    if (std::bit_cast<std::uint32_t>(lo) == std::bit_cast<std::uint32_t>(hi)) return minus ? -lo : lo;
  }
  const int s = bit_length(b) - bit_length(num) + 26;
  Big<L> n = s >= 0 ? shifted_left(num, s) : num;
  Big<L> d = s >= 0 ? b : shifted_left(b, -s);
  d = shifted_left(d, 26);
  std::uint64_t quotient = 0;
  for (int bit = 26; bit >= 0; --bit) {
    if (at_least(n, d)) {
      n = n - d;
      quotient |= std::uint64_t{1} << bit;
    }
    halve(d);
  }
  const double sticky = static_cast<double>(2 * quotient + (n.zero() ? 0 : 1));
  const float r = single(std::ldexp(sticky, e - s - 1));
  return minus ? -r : r;
}

}  // namespace kelvaron::exact_integer
