// The scan does the work of the plain algorithm in less time, with the same
// bits in every result:
//
// - The probe of window k+1 resumes where the probe of window k stopped
//   when t(k+1) >= t(k).  Every point that window k kept (d <= tseg or a NaN
//   difference) is then kept by window k+1 as well: a rounded difference is
//   monotone in its operands, so t(i) - t(k+1) <= t(i) - t(k), and a NaN
//   difference stays NaN (or becomes -Inf, which is kept too).  Otherwise
//   the probe starts afresh at k+2.  The ends are found first, into np,
//   on long series in four stretches side by side.
//
// - Exact fixed-point sums over the window (window_exact.h) give most
//   windows their three statistics in constant time; each statistic is
//   decided on its own (exact sums, rounding test, NaN rule below), and a
//   window where one is not decided is summed in index order.  Windows
//   that move forward over finite points take their sums as differences of
//   running sums kept in a ring (Ring); the others, those holding a NaN or
//   an infinity among them, slide sums from window to window by adding and
//   removing points, in any direction.  Integer sums are exact either way,
//   so nothing drifts.  The sums of V and |V| take 64 bits unless the
//   longest window could reach 2^63, the sum of V^2 128 bits where 64
//   could overflow (windows beyond 2^126 then go to the index order).
//   Where the series' grid is much finer than its windows need (a few
//   values near zero, say), a count of the lowest-bit exponents in the
//   window gives each window its own grid; it costs a little per point, so
//   it is kept only after a run of windows has shown that the series' grid
//   sends many to the index order.  The grids are also kept per stretch of
//   the series, for the ring's windows.
//
// - The NaN rule.  In a window whose values hold NaNs, all with one bit
//   pattern P once widened (a single NaN keeps sign and payload and gains
//   the quiet bit), and no infinity, the explicit forms give xmean = var =
//   single(P): the sum of values is P from the first NaN on (a NaN operand
//   is the result, the first one when both are, and both are P), xm is P,
//   every deviation x - xm is P (the NaN operand again), every square and
//   partial sum of squares is P, and P / m and P / (m - 1) are P, also for
//   m = 1.  The same holds for the times and tmean.  Sliding counts of NaNs
//   and infinities, and the sums of the NaNs' bit patterns and of their
//   squares, decide it in constant time: n sum b^2 = (sum b)^2 exactly when
//   all n patterns are equal (Cauchy-Schwarz), and then P = sum b / n.
//
// - The windows left to the index order are summed kLanes side by side
//   when enough of a batch of kLanes neighbours needs it, lane g holding
//   window k+g, so the additions of different windows overlap instead of
//   waiting for each other.  Lane g at step s takes point k+g+s, so kLanes
//   consecutive values feed all lanes at once.  Steps that every lane has
//   go through the side-by-side loop; each lane then finishes its own
//   remaining points alone.  Every sum is still taken in index order with
//   the same double operations.  The passes over times, values and squared
//   deviations are separate, so that each pass's kPairs sums and its loads
//   fit the sixteen registers.  (Measured on an EPYC with the baseline
//   instruction set: sixteen lanes match eight at 20-point windows and are
//   12-16 % slower at 200 to 12 500 points; the lanes now serve only the
//   rare windows the constant-time ways leave.)
//
// - The index-order sums use the bare operations.  They differ from the
//   NaN-explicit ones of fp_model.h only when some operation yields a NaN,
//   and a NaN, once formed, stays in its sum to the end.  So a window whose
//   sums all end free of NaN got exactly the bits of the explicit forms, and
//   a window with a NaN sum is computed again with those forms.
#include "stats/window_stats.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "stats/window_exact.h"
#include "base/fp_model.h"

namespace kelvaron {

namespace {

using window_exact::Decided;
using window_exact::Grid;
using window_exact::Int128;
using window_exact::Path;
using window_exact::UInt128;

constexpr std::size_t kLanes = 16;

// Windows go in runs of kRun between the checks of whether to follow the
// windows' own grids.
constexpr std::size_t kRun = 256 * kLanes;

// A batch goes side by side when at least this many of its windows need the
// index order; fewer are summed one by one.
constexpr int kLaneBatch = 3;

// Lanes go in pairs, the width of the baseline x86-64 vector registers.
constexpr std::size_t kPairs = kLanes / 2;
typedef double Pair __attribute__((vector_size(2 * sizeof(double))));

Pair load_pair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

struct Stats {
  float tmean, xmean, var;
};

// Points k .. j-1 in the explicit forms of fp_model.h: the reference
// arithmetic, used where a sum meets a NaN.
Stats explicit_window(const float* t, const float* x, std::size_t k, std::size_t j) {
  const double dm = static_cast<double>(j - k);
  double st = 0.0;
  double sx = 0.0;
  for (std::size_t i = k; i < j; ++i) {
    st = fp::add(st, wide(t[i]));
    sx = fp::add(sx, wide(x[i]));
  }
  const float xm = single(fp::div(sx, dm));
  double ss = 0.0;
  for (std::size_t i = k; i < j; ++i) {
    const double d = fp::sub(wide(x[i]), wide(xm));
    ss = fp::add(ss, fp::mul(d, d));
  }
  return {single(fp::div(st, dm)), xm, single(fp::div(ss, dm - 1.0))};
}

// Points k .. j-1 in index order with the bare operations.
Stats index_order_window(const float* t, const float* x, std::size_t k, std::size_t j) {
  const double dm = static_cast<double>(j - k);
  double st = 0.0;
  double sx = 0.0;
  for (std::size_t i = k; i < j; ++i) {
    st += wide(t[i]);
    sx += wide(x[i]);
  }
  const double xm = wide(single(fp::div(sx, dm)));
  double ss = 0.0;
  for (std::size_t i = k; i < j; ++i) {
    const double d = wide(x[i]) - xm;
    ss += d * d;
  }
  if (std::isnan(st) || std::isnan(sx) || std::isnan(ss)) return explicit_window(t, x, k, j);
  return {single(fp::div(st, dm)), single(xm), single(fp::div(ss, dm - 1.0))};
}

// Windows k .. k+kLanes-1, window k+g being points k+g .. end[g]-1, summed
// from the widened series wt, wx, which start at point `base` (t, x for the
// explicit forms).
void lane_windows(const float* t, const float* x, const double* wt, const double* wx, std::size_t base,
                  std::size_t k, const std::size_t* end, Stats* out) {
  std::size_t m[kLanes];
  std::size_t common = end[0] - k;
  for (std::size_t g = 0; g < kLanes; ++g) {
    m[g] = end[g] - (k + g);
    if (m[g] < common) common = m[g];
  }

  Pair vt[kPairs] = {};
  for (std::size_t s = 0; s < common; ++s) {
#pragma GCC unroll 8
    for (std::size_t q = 0; q < kPairs; ++q) vt[q] += load_pair(wt + (k - base) + s + 2 * q);
  }
  Pair vx[kPairs] = {};
  for (std::size_t s = 0; s < common; ++s) {
#pragma GCC unroll 8
    for (std::size_t q = 0; q < kPairs; ++q) vx[q] += load_pair(wx + (k - base) + s + 2 * q);
  }
  double st[kLanes], sx[kLanes], xm[kLanes];
  for (std::size_t g = 0; g < kLanes; ++g) {
    st[g] = vt[g / 2][g % 2];
    sx[g] = vx[g / 2][g % 2];
    for (std::size_t i = k + g + common; i < end[g]; ++i) {
      st[g] += wt[i - base];
      sx[g] += wx[i - base];
    }
    xm[g] = wide(single(fp::div(sx[g], static_cast<double>(m[g]))));
  }

  Pair vm[kPairs];
  for (std::size_t q = 0; q < kPairs; ++q) vm[q] = Pair{xm[2 * q], xm[2 * q + 1]};
  Pair vs[kPairs] = {};
  for (std::size_t s = 0; s < common; ++s) {
#pragma GCC unroll 8
    for (std::size_t q = 0; q < kPairs; ++q) {
      const Pair d = load_pair(wx + (k - base) + s + 2 * q) - vm[q];
      vs[q] += d * d;
    }
  }
  for (std::size_t g = 0; g < kLanes; ++g) {
    double ss = vs[g / 2][g % 2];
    for (std::size_t i = k + g + common; i < end[g]; ++i) {
      const double d = wx[i - base] - xm[g];
      ss += d * d;
    }
    if (std::isnan(st[g]) || std::isnan(sx[g]) || std::isnan(ss)) {
      out[g] = explicit_window(t, x, k + g, end[g]);
      continue;
    }
    const double dm = static_cast<double>(m[g]);
    out[g] = {single(fp::div(st[g], dm)), single(xm[g]), single(fp::div(ss, dm - 1.0))};
  }
}

void store(WindowTable& table, std::size_t k, const Stats& s) {
  table.tmean[k] = s.tmean;
  table.xmean[k] = s.xmean;
  table.var[k] = s.var;
}

// A stretch of the series widened to double (exactly) for the side-by-side
// loads, points base .. base + t.size() - 1, made when a batch first needs
// it and moved on in stretches of at least kWidenStretch points, so that it
// takes 16 bytes a point of the windows at hand, not of the series.
constexpr std::size_t kWidenStretch = 8192;
struct Widened {
  std::size_t base = 0;
  std::vector<double> t, x;
};

// Windows k0 + g, g < count, for the g set in `need`, in index order.
void index_order_batch(const SeriesStore& series, WindowTable& table, std::size_t k0, std::size_t count,
                       std::uint32_t need, Widened& widened) {
  const float* t = series.t.data();
  const float* x = series.x.data();
  if (count == kLanes && std::popcount(need) >= kLaneBatch) {
    std::size_t end[kLanes];
    Stats stats[kLanes];
    std::size_t last = k0;
    for (std::size_t g = 0; g < kLanes; ++g) {
      end[g] = k0 + g + static_cast<std::size_t>(table.np[k0 + g]);
      last = std::max(last, end[g]);
    }
    // Every read is of a point below `last`: lane g reads up to end[g] - 1,
    // and the side-by-side loop up to k0 + 15 + common - 1 < end[15].
    if (k0 < widened.base || last > widened.base + widened.t.size()) {
      const std::size_t n = static_cast<std::size_t>(series.npts);
      const std::size_t stop = std::min(n, std::max(last, k0 + kWidenStretch));
      widened.base = k0;
      widened.t.resize(stop - k0);
      widened.x.resize(stop - k0);
      for (std::size_t i = k0; i < stop; ++i) {
        widened.t[i - k0] = wide(t[i]);
        widened.x[i - k0] = wide(x[i]);
      }
    }
    lane_windows(t, x, widened.t.data(), widened.x.data(), widened.base, k0, end, stats);
    for (std::size_t g = 0; g < kLanes; ++g) {
      if (need & (1u << g)) store(table, k0 + g, stats[g]);
    }
    return;
  }
  for (std::size_t g = 0; g < count; ++g) {
    if (!(need & (1u << g))) continue;
    const std::size_t k = k0 + g;
    store(table, k, index_order_window(t, x, k, k + static_cast<std::size_t>(table.np[k])));
  }
}

// Windows from .. to-1 (from a multiple of kLanes), all in index order.
void index_order_windows(const SeriesStore& series, WindowTable& table, std::size_t from, std::size_t to,
                         Widened& widened) {
  for (std::size_t k0 = from; k0 < to; k0 += kLanes) {
    const std::size_t count = std::min(kLanes, to - k0);
    index_order_batch(series, table, k0, count, count == kLanes ? 0xFFFFu : (1u << count) - 1, widened);
  }
}

// The window ends of windows from .. to-1, into table.np, as the scan finds
// them; returns the first window whose probe reached the last point (the
// scan stops there), or `to`.  The first window probes afresh, as the scan
// does after times that fall, so any window may start a stretch.
std::size_t stretch_ends(const float* t, std::size_t last, double limit, std::size_t from, std::size_t to,
                         std::int32_t* np) {
  std::size_t j = from + 1;  // where the probe of the next window may resume
  // Written as !(d > limit) so that a NaN difference keeps the point.
  const auto keeps = [&](std::size_t i, double t0) { return static_cast<unsigned>(!(wide(t[i]) - t0 > limit)); };
  for (std::size_t k = from; k < to; ++k) {
    if (k == from || !(t[k] >= t[k - 1]) || j < k + 1) j = k + 1;
    const double t0 = wide(t[k]);
    // Four probes at once, then the first that stops: a window takes in a
    // varying few points, which a loop of single probes mispredicts.
    for (;;) {
      if (j + 4 > last) {
        while (j < last && keeps(j, t0) != 0) ++j;
        break;
      }
      const unsigned kept = keeps(j, t0) | keeps(j + 1, t0) << 1 | keeps(j + 2, t0) << 2 | keeps(j + 3, t0) << 3;
      const int taken = std::countr_one(kept);
      j += static_cast<std::size_t>(taken);
      if (taken < 4) break;
    }
    if (j == last) return k;
    np[k] = static_cast<std::int32_t>(j - k);
  }
  return to;
}

// The window ends of the scan, into table.np; returns nwin.  Each probe
// waits on the one before (where it resumes), so one chain of them runs at
// the speed of its loads and compares; kChains stretches of the series are
// scanned side by side instead, each starting afresh, which gives the same
// ends (a fresh probe is the plain algorithm; resuming only saves its work).
// Their loops are interleaved by hand so that the chains overlap.
constexpr std::size_t kChains = 4;
constexpr std::size_t kChainMin = 65536;  // shorter series: one chain

std::size_t window_ends(float tseg, const SeriesStore& series, WindowTable& table) {
  const std::size_t n = series.npts < 2 ? 0 : static_cast<std::size_t>(series.npts);
  table.tmean.resize(n);
  table.xmean.resize(n);
  table.var.resize(n);
  table.np.resize(n);
  if (n < 2) return 0;
  const float* t = series.t.data();
  const double limit = wide(tseg);
  const std::size_t last = n - 1;
  std::int32_t* np = table.np.data();
  if (last < kChainMin) return stretch_ends(t, last, limit, 0, last, np);
  // Chain c: windows start[c] .. start[c+1]-1.  A chain that reaches the
  // last point stops; so do the chains after it, whose windows the scan
  // never reaches.
  std::size_t start[kChains + 1];
  for (std::size_t c = 0; c <= kChains; ++c) start[c] = last / kChains * c;
  start[kChains] = last;
  struct Chain {
    std::size_t k, j, stop;
  };
  const auto keeps = [&](std::size_t i, double t0) { return static_cast<unsigned>(!(wide(t[i]) - t0 > limit)); };
  // One probe of four points for the chain's window; false once the chain
  // has no room for it.  The chains are locals, not an array, so that they
  // stay in registers.
  const auto probe = [&](Chain& ch) {
    if (ch.k == ch.stop || ch.j + 4 > last) return false;
    const std::size_t kc = ch.k;
    const double t0 = wide(t[kc]);
    const unsigned kept =
        keeps(ch.j, t0) | keeps(ch.j + 1, t0) << 1 | keeps(ch.j + 2, t0) << 2 | keeps(ch.j + 3, t0) << 3;
    const int taken = std::countr_one(kept);
    ch.j += static_cast<std::size_t>(taken);
    if (taken == 4) return true;  // the same window probes on
    np[kc] = static_cast<std::int32_t>(ch.j - kc);
    // The next window resumes here unless its time fell.
    ch.k = kc + 1;
    if (!(t[kc + 1] >= t[kc]) || ch.j < kc + 2) ch.j = kc + 2;
    return true;
  };
  static_assert(kChains == 4);
  Chain chain[kChains];
  for (std::size_t c = 0; c < kChains; ++c) chain[c] = {start[c], start[c] + 1, start[c + 1]};
  Chain c0 = chain[0], c1 = chain[1], c2 = chain[2], c3 = chain[3];
  // Every chain probes each round (| does not stop at the first), until
  // none has room left.
  while (probe(c0) | probe(c1) | probe(c2) | probe(c3)) {
  }
  chain[0] = c0;
  chain[1] = c1;
  chain[2] = c2;
  chain[3] = c3;
  // Each chain's remaining windows, in order, as the plain scan finds them;
  // the first that reaches the last point ends the run.
  for (const Chain& ch : chain) {
    if (ch.k < ch.stop) {
      const std::size_t end = stretch_ends(t, last, limit, ch.k, ch.stop, np);
      if (end < ch.stop) return end;
    }
  }
  return last;
}

void finish(WindowTable& table, std::size_t nwin) {
  table.tmean.resize(nwin);
  table.xmean.resize(nwin);
  table.var.resize(nwin);
  table.np.resize(nwin);
  table.nwin = static_cast<std::int32_t>(nwin);
}

// ---- The constant-time ways -------------------------------------------

// NaNs and infinities of one side (times or values) in the window.
struct Specials {
  std::uint64_t nan = 0;
  std::uint64_t inf = 0;
  std::uint64_t bits = 0;  // sum of the NaNs' patterns (quieted singles)
  UInt128 bits2 = 0;       // sum of their squares
};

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

template <bool kAdd>
void count_special(Specials& s, std::uint32_t b) {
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
Decided one_pattern(const Specials& s) {
  const UInt128 sum = s.bits;
  if (static_cast<UInt128>(s.nan) * s.bits2 != sum * sum) return window_exact::kRefused;
  return {std::bit_cast<float>(static_cast<std::uint32_t>(s.bits / s.nan)), Path::exact};
}

struct Plan {
  Grid t, x;
  bool use_t = false, use_x = false;  // the side's sums may be used at all
  // Track each window's own grid: where the series' grid is so much finer
  // than most windows need that their sums would leave case (a).
  bool grid_t = false, grid_x = false;
  std::size_t x_limit = 0;            // windows up to this size: sum V^2 fits
  std::size_t m_max = 0;              // the longest window
  // The grids in stretches of kBlock points: a series' earliest ages are
  // often its finest, a few values near zero the finest of its values, and
  // a window elsewhere has no use for them.
  static constexpr std::size_t kBlock = 8192;
  std::vector<int> t_block_low, x_block_low;
  bool x_square_room = false;         // m_max 2^(2 width + 2) < 2^124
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
void step_grids(Exponents* grid_t, Exponents* grid_x, float tv, float xv) {
  if (grid_t != nullptr && tv != 0.0f && window_exact::finite_bits(std::bit_cast<std::uint32_t>(tv))) {
    grid_t->update<kAdd>(tv);
  }
  if (grid_x != nullptr && xv != 0.0f && window_exact::finite_bits(std::bit_cast<std::uint32_t>(xv))) {
    grid_x->update<kAdd>(xv);
  }
}

// The variance of a one-point window: SS = 0 and fl(0 / 0), the default NaN
// of the explicit forms.
const Decided kOnePoint{single(default_nan()), Path::exact};

// var from the exact sums: SS / h^2 = r^2 sum V^2 - 2 r C sum V + m C^2,
// an integer, evaluated modulo 2^64 or 2^128 and exact when a bound shows
// that its true value fits.  `width`: every value of the window is below
// 2^width units of 2^emin.
//
// 64 bits need no look at the sums: every |x| < 2^width g, and |c| < 2
// max |x| (c is within gamma_{m-1} of a mean of those values, then rounded
// twice), so each |x - c| / h < 3 2^(width + rho) and SS / h^2 < m 2^(2 width
// + 2 rho + 4); when that is at most 2^63, the value modulo 2^64 is SS.
// Otherwise (x - c)^2 <= 2 x^2 + 2 c^2 gives SS <= 2 (sum x^2 + m c^2), and
// with both terms below 2^125 h^2 the value modulo 2^128 is SS.
[[gnu::always_inline]] inline Decided variance(Int128 s1, UInt128 s2, float c, std::size_t m, int emin, int width) {
  if (m == 1) return kOnePoint;
  const std::uint32_t cb = std::bit_cast<std::uint32_t>(c);
  if (!window_exact::finite_bits(cb)) return window_exact::kRefused;
  const int eh = (cb & 0x7FFFFFFFu) == 0 ? emin : std::min(emin, window_exact::low_exponent(c));
  const int rho = emin - eh;
  const auto rounds = static_cast<std::uint64_t>(m) + 2;
  const double divisor = static_cast<double>(m) - 1.0;
  const double unit = window_exact::pow2(2 * eh);
  const double cd = wide(c) * window_exact::pow2(-eh);  // C, exact
  const int log_m = static_cast<int>(std::bit_width(m));
  if (log_m + 2 * (width + rho) + 4 <= 63) {
    const auto cc = static_cast<std::uint64_t>(static_cast<std::int64_t>(cd));
    const auto v2 = static_cast<std::uint64_t>(s2);
    const auto v1 = static_cast<std::uint64_t>(s1);
    const auto ss = static_cast<std::int64_t>((v2 << (2 * rho)) - ((v1 * cc) << (rho + 1)) +
                                              static_cast<std::uint64_t>(m) * cc * cc);
    return window_exact::decide(ss, ss, rounds, unit, divisor);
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
  return window_exact::decide(ss, ss, rounds, unit, divisor);
}

// variance() where c has no finer bit than the grid (h = g, the common case)
// and the plan has checked that m 2^(2 width + 2) < 2^124 for every window:
// then sum V^2 < m 2^(2 width), |C| < 2^(width + 1) (|c| < 2 max |x|, as
// above), so each of the three terms is below 2^124 in magnitude and the
// value modulo 2^128 is SS, with none of the checks of the general form.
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
  const auto mi = static_cast<std::int64_t>(m);
  return window_exact::decide(ss, ss, static_cast<std::uint64_t>(mi + 2), window_exact::pow2(2 * emin),
                              static_cast<double>(mi - 1));
}

// sum V^2 on the window's grid, 2^shift times coarser: exact, as every V
// there is a multiple of 2^shift.
inline std::uint64_t square_sum(std::uint64_t q, int shift) { return q >> (2 * shift); }
inline UInt128 square_sum(UInt128 q, int shift) { return q >> (2 * shift); }

Path worse(Path a, Path b) { return a > b ? a : b; }

// The three statistics of a window of m points from the sums, or false.
template <class W>
[[gnu::always_inline]] inline bool decide_window(const Accumulator<W>& acc, const Exponents* grid_t,
                                                 const Exponents* grid_x, std::size_t m, const Plan& plan,
                                                 Stats& out, Path& path, bool& nan_rule) {
  typedef SignedOf<typename W::Sum> S;
  const double dm = static_cast<double>(m);
  nan_rule = false;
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
    if (v.path == Path::index_order) return false;
    out.xmean = d.value;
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

// Running sums of the points from an origin on, modulo the widths, kept for
// the last `size` points in a ring: P(i) holds the sums over origin .. i-1,
// so a window's sums are P(end) - P(start), exact whenever their true values
// fit (the same group argument as the sliding sums), at the cost of one
// conversion a point and a difference a window.  The count of points with a
// NaN or infinity, time or value, is kept the same way; windows holding one
// go to the sliding sums, which know the NaN rule.  The ring holds twice the
// longest window, so both ends of every window of a batch are in it; it is
// not kept for windows beyond kRingMax / 2 points.
constexpr std::size_t kRingMax = std::size_t{1} << 16;

template <class W>
struct Ring {
  typedef typename W::Sum U;
  typedef typename W::Square Q;
  std::size_t mask = 0;
  // Left unset until reach() writes them: every entry read lies between
  // from and to.  (Setting 56 bytes a point up front cost more than all the
  // windows of a short series with long windows.)
  std::unique_ptr<U[]> t, ta, x, xa;
  std::unique_ptr<Q[]> x2;
  std::unique_ptr<std::uint32_t[]> special;
  std::size_t from = 0, to = 0;  // P(i) is held for from <= i <= to
  bool started = false;

  // No ring for windows too long for it, nor where there are fewer than
  // half as many windows as entries: there setting up the ring costs more
  // than it saves (measured: 25 000 pairs with windows of 8800 points took
  // 1.08 ms with the ring against 0.89 ms with the sliding sums, and 0.60
  // against 0.95 ms with windows of 7500, whose ring is half as long).
  Ring(std::size_t m_max, std::size_t nwin) {
    std::size_t size = 1;
    while (size < 2 * (m_max + kLanes) && size < kRingMax) size *= 2;
    if (size < 2 * (m_max + kLanes) || 2 * nwin < size) return;
    mask = size - 1;
    t.reset(new U[size]);
    ta.reset(new U[size]);
    x.reset(new U[size]);
    xa.reset(new U[size]);
    x2.reset(new Q[size]);
    special.reset(new std::uint32_t[size]);
  }
  bool usable() const { return mask != 0; }

  // P(i) for every i up to `end`, starting afresh at `start` when the ring
  // holds nothing from there on.
  void reach(const float* tv, const float* xv, std::size_t start, std::size_t end, const Plan& plan) {
    // A side of one sign has its sums of magnitudes in its sums.
    const bool t_abs = !plan.t.nonneg && !plan.t.nonpos;
    const bool x_abs = !plan.x.nonneg && !plan.x.nonpos;
    if (t_abs && x_abs) return reach<true, true>(tv, xv, start, end, plan);
    if (t_abs) return reach<true, false>(tv, xv, start, end, plan);
    if (x_abs) return reach<false, true>(tv, xv, start, end, plan);
    return reach<false, false>(tv, xv, start, end, plan);
  }

  template <bool kTAbs, bool kXAbs>
  void reach(const float* tv, const float* xv, std::size_t start, std::size_t end, const Plan& plan) {
    if (!started || start > to) {
      started = true;
      from = to = start;
      const std::size_t r = start & mask;
      t[r] = ta[r] = x[r] = xa[r] = 0;
      x2[r] = 0;
      special[r] = 0;
    }
    std::size_t r = to & mask;
    U st = t[r], sta = ta[r], sx = x[r], sxa = xa[r];
    Q sx2 = x2[r];
    std::uint32_t sp = special[r];
    for (std::size_t i = to; i < end; ++i) {
      const std::uint32_t tb = std::bit_cast<std::uint32_t>(tv[i]);
      const std::uint32_t xb = std::bit_cast<std::uint32_t>(xv[i]);
      if (window_exact::finite_bits(tb) && window_exact::finite_bits(xb)) {
        const std::int64_t a = window_exact::units(tv[i], plan.t);
        const std::int64_t b = window_exact::units(xv[i], plan.x);
        st += static_cast<U>(a);
        if (kTAbs) sta += static_cast<U>(a < 0 ? -a : a);
        sx += static_cast<U>(b);
        if (kXAbs) sxa += static_cast<U>(b < 0 ? -b : b);
        sx2 += static_cast<Q>(static_cast<SignedOf<Q>>(b) * static_cast<SignedOf<Q>>(b));
      } else {
        ++sp;
      }
      r = (i + 1) & mask;
      t[r] = st;
      if (kTAbs) ta[r] = sta;
      x[r] = sx;
      if (kXAbs) xa[r] = sxa;
      x2[r] = sx2;
      special[r] = sp;
    }
    if (end > to) to = end;
    if (to - from > mask) from = to - mask;
  }
};

// The sums of one batch's windows, side by side.
template <class W>
struct BatchSums {
  typename W::Sum t[kLanes], ta[kLanes], x[kLanes], xa[kLanes];
  typename W::Square x2[kLanes];
};

// Where the sums stand between runs of windows.
template <class W>
struct SlideState {
  Accumulator<W> acc;
  std::size_t lo = 0, hi = 0;  // the points the sums hold
  Exponents grid_t, grid_x;    // the windows' own grids, when followed
  Widened widened;
  Ring<W> ring;
  BatchSums<W> sums;

  SlideState(std::size_t m_max, std::size_t nwin) : ring(m_max, nwin) {}
};

// Windows k0 .. k0+count-1 when the ring is kept and they hold finite
// points only: their sums as differences of the ring's running sums, their
// statistics phase by phase (times, then means, then variances), so that
// the windows of a phase, independent of each other, overlap in the
// processor.  Returns false where the batch is not of that kind (the ring
// may have moved on; nothing else has changed); otherwise the windows left
// undecided are in `need`.
template <class W>
bool forward_batch(const SeriesStore& series, WindowTable& table, std::size_t k0, std::size_t count,
                   const Plan& plan, SlideState<W>& state, WindowPaths& paths, std::uint32_t& need) {
  typedef SignedOf<typename W::Sum> S;
  Ring<W>& ring = state.ring;
  if (!plan.use_t || !plan.use_x || !ring.usable()) return false;
  std::size_t end[kLanes];
  std::size_t e_max = 0;
  for (std::size_t g = 0; g < count; ++g) {
    end[g] = k0 + g + static_cast<std::size_t>(table.np[k0 + g]);
    e_max = std::max(e_max, end[g]);
  }
  // Both ends of every window in the ring once it reaches e_max: windows
  // are at most half the ring and batches only move forward, so P(k0) has
  // not been overwritten; the checks only guard that reasoning.
  if (ring.started && k0 <= ring.to && k0 < ring.from) return false;
  ring.reach(series.t.data(), series.x.data(), k0, e_max, plan);
  if (k0 < ring.from) return false;
  const std::size_t mask = ring.mask;
  if (ring.special[ring.to & mask] != ring.special[ring.from & mask]) {
    for (std::size_t g = 0; g < count; ++g) {
      if (ring.special[end[g] & mask] != ring.special[(k0 + g) & mask]) return false;
    }
  }
  // The sliding sums start afresh where the next batch needs them.
  state.lo = state.hi = k0 + count;

  BatchSums<W>& b = state.sums;
  for (std::size_t g = 0; g < count; ++g) {
    const std::size_t i = end[g] & mask, o = (k0 + g) & mask;
    b.t[g] = ring.t[i] - ring.t[o];
    b.ta[g] = plan.t.nonneg ? b.t[g] : plan.t.nonpos ? -b.t[g] : ring.ta[i] - ring.ta[o];
    b.x[g] = ring.x[i] - ring.x[o];
    b.xa[g] = plan.x.nonneg ? b.x[g] : plan.x.nonpos ? -b.x[g] : ring.xa[i] - ring.xa[o];
    b.x2[g] = ring.x2[i] - ring.x2[o];
  }

  Stats s[kLanes];
  Path path[kLanes];
  need = 0;
  // Both sides on the coarsest grid of the stretches the batch lies in:
  // every window sum there is a multiple of 2^shift units (and every sum of
  // squares of 2^(2 shift)), so the shifts are exact (as on_window_grid's).
  const std::size_t q0 = k0 / Plan::kBlock, q1 = (e_max - 1) / Plan::kBlock;
  const auto coarsest = [&](const std::vector<int>& block_low, const Grid& grid) {
    int low = INT_MAX;
    for (std::size_t q = q0; q <= q1; ++q) low = std::min(low, block_low[q]);
    return low != INT_MAX && low > grid.emin ? low : grid.emin;
  };
  const int et = coarsest(plan.t_block_low, plan.t), ex = coarsest(plan.x_block_low, plan.x);
  const int shift_t = et - plan.t.emin, shift_x = ex - plan.x.emin;
  const double unit_t = window_exact::pow2(et), unit_x = window_exact::pow2(ex);
  for (std::size_t g = 0; g < count; ++g) {
    const auto m = static_cast<std::size_t>(table.np[k0 + g]);
    const Decided d = window_exact::decide(static_cast<S>(b.t[g]) >> shift_t, b.ta[g] >> shift_t, m - 1, unit_t,
                                           static_cast<double>(m));
    s[g].tmean = d.value;
    path[g] = d.path;
  }
  for (std::size_t g = 0; g < count; ++g) {
    const auto m = static_cast<std::size_t>(table.np[k0 + g]);
    const Decided d = window_exact::decide(static_cast<S>(b.x[g]) >> shift_x, b.xa[g] >> shift_x, m - 1, unit_x,
                                           static_cast<double>(m));
    s[g].xmean = d.value;
    path[g] = worse(path[g], m > plan.x_limit ? Path::index_order : d.path);
  }
  for (std::size_t g = 0; g < count; ++g) {
    const auto m = static_cast<std::size_t>(table.np[k0 + g]);
    if (path[g] == Path::index_order) {
      need |= 1u << g;
      continue;
    }
    const Decided v = variance_on_grid(static_cast<S>(b.x[g]) >> shift_x, square_sum(b.x2[g], shift_x), s[g].xmean, m,
                                       ex, plan.x.width - shift_x, plan.x_square_room);
    s[g].var = v.value;
    path[g] = worse(path[g], v.path);
    if (path[g] == Path::index_order) need |= 1u << g;
  }
  for (std::size_t g = 0; g < count; ++g) {
    if (need & (1u << g)) {
      ++paths.index_order;
      continue;
    }
    store(table, k0 + g, s[g]);
    if (path[g] == Path::rounded) {
      ++paths.rounded;
    } else {
      ++paths.exact;
    }
  }
  return true;
}

// Windows from .. to-1 (from a multiple of kLanes); kGrids: on the windows'
// own grids.
template <class W, bool kGrids>
void constant_time_windows(const SeriesStore& series, WindowTable& table, std::size_t from, std::size_t to,
                           const Plan& plan, SlideState<W>& state, WindowPaths& paths) {
  const float* t = series.t.data();
  const float* x = series.x.data();
  Accumulator<W>& acc = state.acc;
  std::size_t& lo = state.lo;
  std::size_t& hi = state.hi;
  Exponents* grid_t = kGrids && plan.grid_t ? &state.grid_t : nullptr;
  Exponents* grid_x = kGrids && plan.grid_x ? &state.grid_x : nullptr;
  for (std::size_t k0 = from; k0 < to; k0 += kLanes) {
    const std::size_t count = std::min(kLanes, to - k0);
    std::uint32_t need = 0;
    if (!kGrids) {
      if (forward_batch(series, table, k0, count, plan, state, paths, need)) {
        if (need != 0) index_order_batch(series, table, k0, count, need, state.widened);
        continue;
      }
    }
    for (std::size_t g = 0; g < count; ++g) {
      const std::size_t k = k0 + g;
      const std::size_t m = static_cast<std::size_t>(table.np[k]);
      const std::size_t e = k + m;
      // Move the sums to points k .. e-1, or start afresh where that is less
      // work (a jump beyond them, or a probe that started again).
      const std::size_t moves = (k - lo) + (e > hi ? e - hi : hi - e);
      if (k >= hi || moves > m) {
        acc = Accumulator<W>{};
        if (kGrids) {
          state.grid_t = Exponents{};
          state.grid_x = Exponents{};
        }
        lo = hi = k;
      }
      if (kGrids) {
        for (std::size_t i = lo; i < k; ++i) step_grids<false>(grid_t, grid_x, t[i], x[i]);
        for (std::size_t i = hi; i < e; ++i) step_grids<true>(grid_t, grid_x, t[i], x[i]);
        for (std::size_t i = hi; i > e; --i) step_grids<false>(grid_t, grid_x, t[i - 1], x[i - 1]);
      }
      for (; lo < k; ++lo) step<W, false>(acc, t[lo], x[lo], plan);
      for (; hi < e; ++hi) step<W, true>(acc, t[hi], x[hi], plan);
      for (; hi > e; --hi) step<W, false>(acc, t[hi - 1], x[hi - 1], plan);

      Stats s;
      Path path = Path::exact;
      bool nan_rule = false;
      if (decide_window(acc, grid_t, grid_x, m, plan, s, path, nan_rule)) {
        store(table, k, s);
        if (path == Path::rounded) {
          ++paths.rounded;
        } else if (nan_rule) {
          ++paths.nan_pattern;
        } else {
          ++paths.exact;
        }
      } else {
        need |= 1u << g;
        ++paths.index_order;
      }
    }
    if (need != 0) index_order_batch(series, table, k0, count, need, state.widened);
  }
}

// All windows, in runs of kRun.  The windows' own grids cost a little per
// point, so they are followed only once a run has sent more than 1 in 16
// windows to the index order on the series' grid (the rounding test is
// about as cheap as case (a)), where the plan allows them.
template <class W>
void slide(const SeriesStore& series, WindowTable& table, std::size_t nwin, const Plan& plan, WindowPaths& paths) {
  // On the heap: some 4 KB of counts and sums, kept off a small stack.
  const auto held = std::make_unique<SlideState<W>>(plan.m_max, nwin);
  SlideState<W>& state = *held;
  bool grids = false;
  for (std::size_t from = 0; from < nwin; from += kRun) {
    const std::size_t to = std::min(nwin, from + kRun);
    if (grids) {
      constant_time_windows<W, true>(series, table, from, to, plan, state, paths);
      continue;
    }
    const std::int64_t refused = paths.index_order;
    constant_time_windows<W, false>(series, table, from, to, plan, state, paths);
    if ((plan.grid_t || plan.grid_x) &&
        16 * (paths.index_order - refused) > static_cast<std::int64_t>(to - from)) {
      grids = true;
      for (std::size_t i = state.lo; i < state.hi; ++i) {
        step_grids<true>(plan.grid_t ? &state.grid_t : nullptr, plan.grid_x ? &state.grid_x : nullptr,
                         series.t[i], series.x[i]);
      }
    }
  }
}

}  // namespace

void window_stats(float tseg, const SeriesStore& series, WindowTable& table, WindowPaths* paths) {
  const std::size_t nwin = window_ends(tseg, series, table);
  WindowPaths counts;
  if (nwin > 0) {
    const std::size_t n = static_cast<std::size_t>(series.npts);
    std::int32_t longest = 0;  // in 32 bits, which the compiler takes four at a time
    for (std::size_t k = 0; k < nwin; ++k) longest = std::max(longest, table.np[k]);
    const auto m_max = static_cast<std::size_t>(longest);
    Plan plan;
    plan.t = window_exact::grid_of(series.t.data(), n, Plan::kBlock, plan.t_block_low);
    plan.x = window_exact::grid_of(series.x.data(), n, Plan::kBlock, plan.x_block_low);
    plan.use_t = plan.t.width <= window_exact::kMaxWidth;
    plan.use_x = plan.x.width <= window_exact::kMaxWidth;
    plan.m_max = m_max;
    const int log_m = static_cast<int>(std::bit_width(m_max));
    plan.x_square_room = plan.use_x && log_m + 2 * plan.x.width + 2 < 124;
    plan.grid_t = plan.use_t && plan.t.width + log_m > 53;
    plan.grid_x = plan.use_x && 2 * plan.x.width + log_m + 1 > 53;
    // 64-bit sums when no window's sums can reach 2^63, else 128-bit ones,
    // the sum of squares then kept below 2^126 by the window's size.
    const int wt = plan.use_t ? plan.t.width : 0;
    const int wx = plan.use_x ? plan.x.width : 0;
    const double mm = static_cast<double>(m_max);
    const bool narrow_sums = mm * window_exact::pow2(wx) < 0x1p63 && mm * window_exact::pow2(wt) < 0x1p63;
    if (narrow_sums && mm * window_exact::pow2(2 * wx) < 0x1p63) {
      plan.x_limit = m_max;
      slide<Narrow>(series, table, nwin, plan, counts);
    } else {
      const int spare = 126 - 2 * wx;  // m 2^(2 wx) <= 2^126
      plan.x_limit = spare >= 62 ? m_max : spare < 0 ? 0 : std::min(m_max, std::size_t{1} << spare);
      if (narrow_sums) {
        slide<Mixed>(series, table, nwin, plan, counts);
      } else {
        slide<Wide>(series, table, nwin, plan, counts);
      }
    }
  }
  finish(table, nwin);
  if (paths != nullptr) *paths = counts;
}

void window_stats_index_order(float tseg, const SeriesStore& series, WindowTable& table) {
  const std::size_t nwin = window_ends(tseg, series, table);
  Widened widened;
  index_order_windows(series, table, 0, nwin, widened);
  finish(table, nwin);
}

}  // namespace kelvaron
