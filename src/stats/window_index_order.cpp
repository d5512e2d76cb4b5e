// The index-order sums use the bare operations.  They differ from the
// NaN-explicit ones of fp_model.h only when some operation yields a NaN, and
// a NaN, once formed, stays in its sum to the end.  So a window whose sums
// all end free of NaN got exactly the bits of the explicit forms, and a
// window with a NaN sum is computed again with those forms.
//
// The windows of a batch are summed kLanes side by side when enough of them
// need it, lane g holding window k+g, so the additions of different windows
// overlap instead of waiting for each other.  Lane g at step s takes point
// k+g+s, so kLanes consecutive values feed all lanes at once.  Steps that
// every lane has go through the side-by-side loop; each lane then finishes
// its own remaining points alone.  Every sum is still taken in index order
// with the same double operations.  The passes over times, values and
// squared deviations are separate, so that each pass's kPairs sums and its
// loads fit the sixteen registers.  (Measured on an EPYC with the baseline
// instruction set: sixteen lanes match eight at 20-point windows and are
// 12-16 % slower at 200 to 12 500 points; the lanes now serve only the rare
// windows the constant-time ways leave.)
#include "stats/window_index_order.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/fp_model.h"

namespace kelvaron::window_detail {

namespace {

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

}  // namespace

float index_order_variance(const float* x, std::size_t k, std::size_t j, float xmean) {
  const double xm = wide(xmean);
  double ss = 0.0;
  for (std::size_t i = k; i < j; ++i) {
    const double d = wide(x[i]) - xm;
    ss += d * d;
  }
  if (std::isnan(ss)) {
    ss = 0.0;
    for (std::size_t i = k; i < j; ++i) {
      const double d = fp::sub(wide(x[i]), xm);
      ss = fp::add(ss, fp::mul(d, d));
    }
  }
  return single(fp::div(ss, static_cast<double>(j - k) - 1.0));
}

void held_variances(const HeldVariance* held, std::size_t count, float* var, std::size_t base, const float* x) {
  constexpr std::size_t kQueued = VarianceQueue::kQueued;
  for (; count > kQueued; count -= kQueued, held += kQueued) held_variances(held, kQueued, var, base, x);
  if (count == 0) return;
  if (count == 1) {
    const HeldVariance& h = held[0];
    var[h.slot - base] = index_order_variance(x, h.k, h.j, h.xmean);
    return;
  }
  // Every lane a window; lanes beyond count repeat the first, whose
  // results are dropped.
  const float* p[kQueued];
  double xm[kQueued], ss[kQueued];
  std::size_t common = held[0].j - held[0].k;
  for (std::size_t g = 0; g < kQueued; ++g) {
    const HeldVariance& h = held[g < count ? g : 0];
    p[g] = x + h.k;
    xm[g] = wide(h.xmean);
    ss[g] = 0.0;
    common = std::min(common, h.j - h.k);
  }
  for (std::size_t i = 0; i < common; ++i) {
    for (std::size_t g = 0; g < kQueued; ++g) {
      const double d = wide(p[g][i]) - xm[g];
      ss[g] += d * d;
    }
  }
  for (std::size_t g = 0; g < count; ++g) {
    const HeldVariance& h = held[g];
    double sum = ss[g];
    for (std::size_t i = h.k + common; i < h.j; ++i) {
      const double d = wide(x[i]) - xm[g];
      sum += d * d;
    }
    // A NaN: the explicit forms, as index_order_variance takes them.
    var[h.slot - base] = std::isnan(sum) ? index_order_variance(x, h.k, h.j, h.xmean)
                                         : single(fp::div(sum, static_cast<double>(h.j - h.k) - 1.0));
  }
}

void VarianceQueue::flush(WindowTable& table, const float* x) {
  held_variances(held_, count_, table.var.data(), table.base, x);
  count_ = 0;
}

namespace {

// Windows k .. k+kLanes-1, window k+g being points k+g .. end[g]-1, summed
// from the widened series wt, wx, which start at point `base` (t, x for the
// explicit forms).
void lane_windows(const float* t, const float* x, const double* wt, const double* wx, std::size_t base, std::size_t k,
                  const std::size_t* end, Stats* out) {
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

}  // namespace

// Windows k0 + g, g < count, for the g set in `need`, in index order.
void index_order_batch(const SeriesStore& series, WindowTable& table, std::size_t k0, std::size_t count,
                       std::uint32_t need, Widened& widened) {
  const float* t = series.t.data();
  const float* x = series.x.data();
  if (!table.first.empty()) {
    // Shaped windows: their starts are not consecutive, as the lanes need.
    for (std::size_t g = 0; g < count; ++g) {
      if (!(need & (1u << g))) continue;
      const auto k = static_cast<std::size_t>(table.first[k0 + g]);
      store(table, k0 + g, index_order_window(t, x, k, k + static_cast<std::size_t>(table.np[k0 + g])));
    }
    return;
  }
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

}  // namespace kelvaron::window_detail
