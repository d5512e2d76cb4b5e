// The sliding exact sums of a window and the decision of its three
// statistics from them; used by window_stats.cpp alone.
//
// The sums.  Each side (times, values) keeps the window's sums of V and |V|
// on the series' grid (window_exact.h), the values also the sum of V^2, in
// unsigned integers: entering points are added and leaving ones subtracted.
// Integer arithmetic modulo 2^64 or 2^128 is a group, so a sum is exact
// whenever its true value fits the width, whatever went before; nothing
// drifts, and the sums may slide in any direction.  Points whose time or
// value is a NaN or an infinity are counted instead (Specials).
//
// The NaN rule.  In a window whose values hold NaNs, all with one bit
// pattern P once widened, and no infinity, the explicit forms give xmean =
// var = single(P): the sum of values is P from the first NaN on (a NaN
// operand is the result, the first one when both are, and both are P), xm is
// P, every deviation x - xm is P (the NaN operand again), every square and
// partial sum of squares is P, and P / m and P / (m - 1) are P, also for m =
// 1.  The same holds for the times and tmean.  Sliding counts of NaNs and
// infinities, and the sums of the NaNs' bit patterns and of their squares,
// decide it in constant time: n sum b^2 = (sum b)^2 exactly when all n
// patterns are equal (Cauchy-Schwarz), and then P = sum b / n.
//   This rests on the platform's conversions, not on the arithmetic model:
// widening a single NaN keeps its sign and payload and sets the quiet bit
// (a signalling NaN comes out quiet), and narrowing that double back gives
// the single with the quiet bit set, so single(P) is the single pattern b |
// 0x00400000 that count_special sums.  x86-64 (SSE) and AArch64 outside its
// default-NaN mode convert so; tests/stats/window_assumptions_test.cpp
// checks it on the machine at hand.
//
// The window's own grid.  Where the series' grid is much finer than its
// windows need (a few values near zero, say), a count of the lowest-bit
// exponents in the window (Exponents) gives each window its own grid, the
// least lowest-bit exponent among its values: every V of the window is a
// multiple of 2^shift, so dividing its sums by 2^shift (and the sum of V^2
// by 2^(2 shift)) is exact, and case (a) of window_exact.h sees the window's
// values and not the finest of the whole series.
//
// The variance.  c is the stored single mean, h = 2^eh the finer of g (or
// the window's own grid) and c's lowest set bit (so both x and c are
// multiples of h; g alone is not enough when c has a finer bit than any
// value, e.g. x = 1, 1 - 2^-24, -2 + 2^-23), rho = log2(g / h).  With r = g /
// h, C = c / h, SS / h^2 = r^2 sum V^2 - 2 r C sum V + m C^2, an integer,
// evaluated modulo the width and exact when its true value fits (the forms
// below).  The index-order evaluation forms d = fl(x - c), q = fl(d d) and
// adds the q to +0 in order.  No step of it underflows: x - c is a multiple
// of h, so d is 0 or a double multiple of h (rounding a multiple of h to 53
// bits keeps it one) with |d| >= h, and d d >= h^2 >= 2^-298, far above the
// least normal double.  Nor does any overflow: SS < 2^126 h^2 in every form
// and h <= 2^104.
//   (a) If SS / h^2 < 2^53, each (x - c)^2 <= SS, so |x - c| / h < 2^27, d
// and d d are exact integer multiples of h and h^2, every partial sum is at
// most SS: all exact, ss = SS.
//   (b) Otherwise each term carries at most m + 2 rounding factors (the
// difference, the square taken as (1 + d1)^2 (1 + d2), and the m - 1
// additions), each relative as no step underflows; the terms are
// non-negative, so |ss - SS| <= gamma_{m+2} SS, and the rounding test of
// window_exact.h applies with A = S = SS, n = m + 2 and the divisor m - 1.
//   The true SS is not negative; the form's value, read as signed, is
// negative only where a bound below failed and the value wrapped, and is
// then refused rather than taken for a variance (decide_squares).
//   A one-point window has SS = 0 and gets fl(0 / 0), the default NaN, as
// the index order does.
//
// The mean's bound.  The forms bound C by |c| < 2 max |x|.  That holds
// because c is the index-order stored mean of this very window, and the
// proof of the variance rests on the proof of the mean: decide_window (and
// forward_batch in window_ring.h) form the variance only after the mean was
// decided by case (a) or (b) of window_exact.h, each shown there to give the
// index-order bits, and send the window to the index order whenever the mean
// was refused.  For the index-order mean, |s^| <= (1 + gamma_{m-1}) m max
// |x|, so |c| <= (1 + gamma_{m-1}) (1 + u) (1 + 2^-24) max |x| < 2 max |x|
// (the division and the rounding to single each add one factor; m < 2^31).
//   The 64-bit form needs no look at the sums: every |x| < 2^width g, so
// each |x - c| / h < 3 2^(width + rho) and SS / h^2 < m 2^(2 width + 2 rho +
// 4); when that is at most 2^63, the value modulo 2^64 is SS.
//   The general 128-bit form: (x - c)^2 <= 2 x^2 + 2 c^2 gives SS <= 2 (sum
// x^2 + m c^2), and with both terms below 2^125 h^2 the value modulo 2^128 is
// SS.
//   The form on the grid (c has no finer bit than g, rho = 0, and the plan
// has checked m 2^(2 width + 2) < 2^124 for every window): sum V^2 < m
// 2^(2 width), |C| < 2^(width + 1), so each of the three terms is below
// 2^124 in magnitude and the value modulo 2^128 is SS.
#pragma once

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "base/fp_model.h"
#include "stats/window_exact.h"
#include "stats/window_index_order.h"

namespace kelvaron::window_detail {

using window_exact::Decided;
using window_exact::Grid;
using window_exact::Int128;
using window_exact::Path;
using window_exact::UInt128;

// NaNs and infinities of one side (times or values) in the window.
struct Specials {
  std::uint64_t nan = 0;
  std::uint64_t inf = 0;
  std::uint64_t bits = 0;  // sum of the NaNs' patterns (quieted singles)
  UInt128 bits2 = 0;       // sum of their squares
};

template <bool kAdd>
inline void count_special(Specials& s, std::uint32_t b) {
  const std::uint64_t d = kAdd ? 1 : ~std::uint64_t{0};
  if ((b & 0x7FFFFFu) == 0) {
    s.inf += d;
    return;
  }
  const std::uint64_t p = b | 0x00400000u;
  s.nan += d;
  if (kAdd) {
    s.bits += p;
    s.bits2 += static_cast<UInt128>(p * p);
  } else {
    s.bits -= p;
    s.bits2 -= static_cast<UInt128>(p * p);
  }
}

// The window's single NaN pattern, refused when its NaNs differ.
inline Decided one_pattern(const Specials& s) {
  const UInt128 sum = s.bits;
  if (static_cast<UInt128>(s.nan) * s.bits2 != sum * sum) return window_exact::kRefused;
  return {std::bit_cast<float>(static_cast<std::uint32_t>(s.bits / s.nan)), Path::exact};
}

// The lowest-bit exponents of a side's finite non-zero values in the window,
// counted, with a bitmap of those present: the window's own grid in
// constant time.
struct Exponents {
  // Lowest-bit exponents run from -149 to 127: 277 of them.
  std::uint32_t count[320] = {};
  std::uint64_t present[5] = {};

  template <bool kAdd>
  void update(float v) {
    const auto i = static_cast<unsigned>(window_exact::low_exponent(v) + 149);
    const std::uint64_t bit = std::uint64_t{1} << (i & 63);
    // Without branches: which exponents come and go is close to random.
    if (kAdd) {
      ++count[i];
      present[i >> 6] |= bit;
    } else {
      const std::uint64_t gone = --count[i] == 0 ? bit : 0;
      present[i >> 6] &= ~gone;
    }
  }

  // The least exponent present, or `none`.
  int lowest(int none) const {
    for (int w = 0; w < 5; ++w) {
      if (present[w] != 0) return 64 * w + std::countr_zero(present[w]) - 149;
    }
    return none;
  }
};

template <class U>
struct Side {
  U sum = 0;  // sum of V, modulo the width
  U abs = 0;  // sum of |V|
  Specials special;
};

// The widths of the sums (of V and |V|) and of the sum of V^2.
template <class SumT, class SquareT>
struct Widths {
  typedef SumT Sum;
  typedef SquareT Square;
};
typedef Widths<std::uint64_t, std::uint64_t> Narrow;
typedef Widths<std::uint64_t, UInt128> Mixed;
typedef Widths<UInt128, UInt128> Wide;

template <class U>
using SignedOf = std::conditional_t<sizeof(U) == 8, std::int64_t, Int128>;

template <class W>
struct Accumulator {
  Side<typename W::Sum> t, x;
  typename W::Square x2 = 0;  // sum of V^2 of the values
};

struct Plan {
  Grid t, x;
  bool use_t = false, use_x = false;  // the side's sums may be used at all
  // Track each window's own grid: where the series' grid is so much finer
  // than most windows need that their sums would leave case (a).
  bool grid_t = false, grid_x = false;
  std::size_t x_limit = 0;  // windows up to this size: sum V^2 fits
  std::size_t m_max = 0;    // the longest window
  // The grids in stretches of kBlock points: a series' earliest ages are
  // often its finest, a few values near zero the finest of its values, and
  // a window elsewhere has no use for them.
  static constexpr std::size_t kBlock = 8192;
  std::vector<int> t_block_low, x_block_low;
  bool x_square_room = false;  // m_max 2^(2 width + 2) < 2^124
};

// The sums of one side on the window's own grid g' = 2^e' (e' the least
// lowest-bit exponent among its values; they are all multiples of g'), so
// that the exactness test and the variance's units see the window's values
// and not the finest of the whole series.  Dividing by g'/g is exact.
template <class S, class A>
struct OnGrid {
  S sum;
  A abs;
  int emin;     // e'
  int shift;    // log2(g'/g)
  double unit;  // g'
};

template <class S, class U>
[[gnu::always_inline]] inline OnGrid<S, U> on_window_grid(const Side<U>& side, const Grid& series_grid,
                                                          const Exponents* exponents) {
  OnGrid<S, U> w{static_cast<S>(side.sum), side.abs, series_grid.emin, 0, series_grid.unit};
  if (exponents == nullptr) return w;
  const int e = exponents->lowest(series_grid.emin);
  if (e <= series_grid.emin) return w;
  w.shift = e - series_grid.emin;
  w.sum >>= w.shift;
  w.abs >>= w.shift;
  w.emin = e;
  w.unit = window_exact::pow2(e);
  return w;
}

template <class W, bool kAdd>
[[gnu::always_inline]] inline void step(Accumulator<W>& acc, float tv, float xv, const Plan& plan) {
  typedef typename W::Sum U;
  typedef typename W::Square Q;
  const std::uint32_t tb = std::bit_cast<std::uint32_t>(tv);
  if (window_exact::finite_bits(tb)) {
    if (plan.use_t) {
      const std::int64_t v = window_exact::units(tv, plan.t);
      const U a = static_cast<U>(v < 0 ? -v : v);
      if (kAdd) {
        acc.t.sum += static_cast<U>(v);
        acc.t.abs += a;
      } else {
        acc.t.sum -= static_cast<U>(v);
        acc.t.abs -= a;
      }
    }
  } else {
    count_special<kAdd>(acc.t.special, tb);
  }
  const std::uint32_t xb = std::bit_cast<std::uint32_t>(xv);
  if (window_exact::finite_bits(xb)) {
    if (plan.use_x) {
      const std::int64_t v = window_exact::units(xv, plan.x);
      const U a = static_cast<U>(v < 0 ? -v : v);
      const Q sq = static_cast<Q>(static_cast<SignedOf<Q>>(v) * static_cast<SignedOf<Q>>(v));
      if (kAdd) {
        acc.x.sum += static_cast<U>(v);
        acc.x.abs += a;
        acc.x2 += sq;
      } else {
        acc.x.sum -= static_cast<U>(v);
        acc.x.abs -= a;
        acc.x2 -= sq;
      }
    }
  } else {
    count_special<kAdd>(acc.x.special, xb);
  }
}

// The window's grids follow the points in and out.
template <bool kAdd>
inline void step_grids(Exponents* grid_t, Exponents* grid_x, float tv, float xv) {
  if (grid_t != nullptr && tv != 0.0f && window_exact::finite_bits(std::bit_cast<std::uint32_t>(tv))) {
    grid_t->update<kAdd>(tv);
  }
  if (grid_x != nullptr && xv != 0.0f && window_exact::finite_bits(std::bit_cast<std::uint32_t>(xv))) {
    grid_x->update<kAdd>(xv);
  }
}

// The variance of a one-point window: SS = 0 and fl(0 / 0), the default NaN
// of the explicit forms.
inline const Decided kOnePoint{single(default_nan()), Path::exact};

// The variance's decision on the value of a form: SS / h^2 modulo the
// width, read as signed.  A negative value is a wrap and is refused.
template <class S>
[[gnu::always_inline]] inline Decided decide_squares(S ss, std::size_t m, double unit) {
  if (ss < 0) return window_exact::kRefused;
  return window_exact::decide(ss, ss, static_cast<std::uint64_t>(m) + 2, unit, static_cast<double>(m) - 1.0);
}

// var from the exact sums, in the 64-bit form or the general 128-bit one
// (the top comment).  `width`: every value of the window is below 2^width
// units of 2^emin.
[[gnu::always_inline]] inline Decided variance(Int128 s1, UInt128 s2, float c, std::size_t m, int emin, int width) {
  if (m == 1) return kOnePoint;
  const std::uint32_t cb = std::bit_cast<std::uint32_t>(c);
  if (!window_exact::finite_bits(cb)) return window_exact::kRefused;
  const int eh = (cb & 0x7FFFFFFFu) == 0 ? emin : std::min(emin, window_exact::low_exponent(c));
  const int rho = emin - eh;
  const double unit = window_exact::pow2(2 * eh);
  const double cd = wide(c) * window_exact::pow2(-eh);  // C, exact
  const int log_m = static_cast<int>(std::bit_width(m));
  if (log_m + 2 * (width + rho) + 4 <= 63) {
    const auto cc = static_cast<std::uint64_t>(static_cast<std::int64_t>(cd));
    const auto v2 = static_cast<std::uint64_t>(s2);
    const auto v1 = static_cast<std::uint64_t>(s1);
    const auto ss = static_cast<std::int64_t>((v2 << (2 * rho)) - ((v1 * cc) << (rho + 1)) +
                                              static_cast<std::uint64_t>(m) * cc * cc);
    return decide_squares(ss, m, unit);
  }
  // sum V^2 r^2 < 2^125 and m C^2 < 2^125.
  const auto high = static_cast<std::uint64_t>(s2 >> 64);
  const int log_s2 = high != 0 ? 64 + static_cast<int>(std::bit_width(high))
                               : static_cast<int>(std::bit_width(static_cast<std::uint64_t>(s2)));
  if (log_s2 + 2 * rho > 125 || !(std::fabs(cd) < 0x1p62)) return window_exact::kRefused;
  const auto cc = static_cast<std::int64_t>(cd);
  const int log_c = static_cast<int>(std::bit_width(static_cast<std::uint64_t>(cc < 0 ? -cc : cc)));
  if (log_m + 2 * log_c > 125) return window_exact::kRefused;
  const UInt128 c2 = static_cast<UInt128>(static_cast<Int128>(cc) * cc);
  const auto ss = static_cast<Int128>((s2 << (2 * rho)) - (static_cast<UInt128>(s1 * cc) << (rho + 1)) +
                                      static_cast<std::uint64_t>(m) * c2);
  return decide_squares(ss, m, unit);
}

// variance() in the form on the grid, where c has no finer bit than the grid
// (h = g, the common case) and the plan has checked the room (the top
// comment): none of the checks of the general form.
[[gnu::always_inline]] inline Decided variance_on_grid(Int128 s1, UInt128 s2, float c, std::size_t m, int emin,
                                                       int width, bool room) {
  if (m == 1) return kOnePoint;
  const std::uint32_t cb = std::bit_cast<std::uint32_t>(c);
  if (!room || !window_exact::finite_bits(cb) || (cb & 0x7FFFFFFFu) == 0 || window_exact::low_exponent(c) < emin) {
    return variance(s1, s2, c, m, emin, width);
  }
  const auto cc = static_cast<std::int64_t>(wide(c) * window_exact::pow2(-emin));  // C, exact
  const UInt128 c2 = static_cast<UInt128>(static_cast<Int128>(cc) * cc);
  const auto ss = static_cast<Int128>(s2 - (static_cast<UInt128>(s1 * cc) << 1) + static_cast<std::uint64_t>(m) * c2);
  return decide_squares(ss, m, window_exact::pow2(2 * emin));
}

// sum V^2 on the window's grid, 2^shift times coarser: exact, as every V
// there is a multiple of 2^shift.
inline std::uint64_t square_sum(std::uint64_t q, int shift) { return q >> (2 * shift); }
inline UInt128 square_sum(UInt128 q, int shift) { return q >> (2 * shift); }

inline Path worse(Path a, Path b) { return a > b ? a : b; }

// The three statistics of a window of m points from the sums, or false;
// means_only: false, but both means are in `out` and decided (the variance
// alone needs the index order, about that mean).
template <class W>
[[gnu::always_inline]] inline bool decide_window(const Accumulator<W>& acc, const Exponents* grid_t,
                                                 const Exponents* grid_x, std::size_t m, const Plan& plan, Stats& out,
                                                 Path& path, bool& nan_rule, bool& means_only) {
  typedef SignedOf<typename W::Sum> S;
  const double dm = static_cast<double>(m);
  nan_rule = false;
  means_only = false;
  if (acc.t.special.nan == 0 && acc.t.special.inf == 0) {
    if (!plan.use_t) return false;
    const auto w = on_window_grid<S>(acc.t, plan.t, grid_t);
    const Decided d = window_exact::decide(w.sum, w.abs, m - 1, w.unit, dm);
    if (d.path == Path::index_order) return false;
    out.tmean = d.value;
    path = d.path;
  } else {
    if (acc.t.special.inf != 0) return false;
    const Decided p = one_pattern(acc.t.special);
    if (p.path == Path::index_order) return false;
    out.tmean = p.value;
    path = Path::exact;
    nan_rule = true;
  }
  if (acc.x.special.nan == 0 && acc.x.special.inf == 0) {
    if (!plan.use_x || m > plan.x_limit) return false;
    const auto w = on_window_grid<S>(acc.x, plan.x, grid_x);
    const Decided d = window_exact::decide(w.sum, w.abs, m - 1, w.unit, dm);
    if (d.path == Path::index_order) return false;
    const Decided v = variance(w.sum, square_sum(acc.x2, w.shift), d.value, m, w.emin, plan.x.width - w.shift);
    out.xmean = d.value;
    if (v.path == Path::index_order) {
      means_only = true;
      return false;
    }
    out.var = v.value;
    path = worse(path, worse(d.path, v.path));
  } else {
    if (acc.x.special.inf != 0) return false;
    const Decided p = one_pattern(acc.x.special);
    if (p.path == Path::index_order) return false;
    out.xmean = p.value;
    out.var = p.value;
    nan_rule = true;
  }
  return true;
}

}  // namespace kelvaron::window_detail
