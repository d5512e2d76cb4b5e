// Powers of ten as 64-bit significands, for exact decimal conversion in
// integer arithmetic (the E-form digits of the result file, the reading of
// decimal numbers).
//
// decimal_power(k) gives p and x with
//
//   10^k = (p + eps) 2^x,   2^63 <= p < 2^64,   0 <= eps < 1,
//
// p the floor of the normalized power, so a product with p is never above
// the exact one; `exact` tells whether eps = 0, which holds just for
// 0 <= k <= 27 (10^k = 5^k 2^k and 5^27 < 2^64 < 5^28).
//
// The table is made by the compiler from exact integers: 5^k for k >= 0,
// and floor(2^512 / 5^t) for k = -t < 0, whose leading 64 bits are the
// floor of 2^(-t) / 5^t normalized (a floor of a floor by a power of two is
// the floor of the whole).  Valid for -150 <= k <= 150.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelvaron {

struct DecimalPower {
  std::uint64_t p;  // the normalized significand, top bit set
  int x;            // the power of two
  bool exact;       // eps = 0
};

namespace decimal_powers_detail {

// An unsigned integer of 18 words of 32 bits (576 bits): room for 5^150
// (349 bits) and 2^512.  Only what the table needs, at compile time.
struct Big {
  std::array<std::uint32_t, 18> w{};  // least significant first

  constexpr void times(std::uint32_t m) {
    std::uint64_t carry = 0;
    for (auto& d : w) {
      const std::uint64_t v = std::uint64_t{d} * m + carry;
      d = static_cast<std::uint32_t>(v);
      carry = v >> 32;
    }
  }
  constexpr void divide(std::uint32_t m) {  // floor
    std::uint64_t rest = 0;
    for (int i = static_cast<int>(w.size()) - 1; i >= 0; --i) {
      const std::uint64_t v = (rest << 32) | w[static_cast<std::size_t>(i)];
      w[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(v / m);
      rest = v % m;
    }
  }
  constexpr int bit_length() const {
    for (int i = static_cast<int>(w.size()) - 1; i >= 0; --i) {
      const std::uint32_t d = w[static_cast<std::size_t>(i)];
      if (d != 0) {
        int n = 0;
        while (n < 32 && (d >> n) != 0) ++n;
        return 32 * i + n;
      }
    }
    return 0;
  }
  constexpr bool bit(int i) const { return ((w[static_cast<std::size_t>(i / 32)] >> (i % 32)) & 1u) != 0; }
};

// The leading 64 bits of a nonzero b, the shift that dropped the rest
// (negative: the bits were moved up) and whether the dropped bits were zero.
struct Leading {
  std::uint64_t p;
  int shift;
  bool exact;
};

constexpr Leading leading_64(const Big& b) {
  const int n = b.bit_length();
  Leading r{0, n - 64, true};
  for (int i = n - 1; i >= n - 64; --i) r.p = (r.p << 1) | std::uint64_t{i >= 0 && b.bit(i)};
  for (int i = n - 65; i >= 0; --i) r.exact = r.exact && !b.bit(i);
  return r;
}

constexpr DecimalPower make(int k) {
  Big b;
  if (k >= 0) {
    b.w[0] = 1;
    for (int i = 0; i < k; ++i) b.times(5);
    const Leading l = leading_64(b);  // 5^k = (p + eps) 2^shift
    return {l.p, k + l.shift, l.exact};
  }
  const int t = -k;
  b.w[16] = 1;  // 2^512
  for (int i = 0; i < t; ++i) b.divide(5);
  const Leading l = leading_64(b);  // 2^512 / 5^t = (p + eps) 2^shift, eps > 0
  return {l.p, l.shift - 512 - t, false};
}

}  // namespace decimal_powers_detail

// The powers 10^lo .. 10^hi, indexed from lo.
template <int lo, int hi>
struct DecimalPowers {
  static_assert(-150 <= lo && lo <= hi && hi <= 150);
  std::array<DecimalPower, static_cast<std::size_t>(hi - lo + 1)> v{};
  constexpr DecimalPowers() {
    for (int k = lo; k <= hi; ++k) v[static_cast<std::size_t>(k - lo)] = decimal_powers_detail::make(k);
  }
  constexpr const DecimalPower& operator()(int k) const { return v[static_cast<std::size_t>(k - lo)]; }
};

}  // namespace kelvaron
