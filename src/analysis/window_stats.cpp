// The scan does the work of the plain algorithm in less time, with the same
// bits in every result:
//
// - The probe of window k+1 resumes where the probe of window k stopped
//   when t(k+1) >= t(k).  Every point that window k kept (d <= tseg or a NaN
//   difference) is then kept by window k+1 as well: a rounded difference is
//   monotone in its operands, so t(i) - t(k+1) <= t(i) - t(k), and a NaN
//   difference stays NaN (or becomes -Inf, which is kept too).  Otherwise
//   the probe starts afresh at k+2.
//
// - The sums of kLanes neighbouring windows are formed side by side, lane g
//   holding window k+g, so the additions of different windows overlap
//   instead of waiting for each other.  Lane g at step s takes point k+g+s,
//   so kLanes consecutive values feed all lanes at once; the series is
//   widened to double once, up front, for these loads.  Steps that every
//   lane has go through the side-by-side loop; each lane then finishes its
//   own remaining points alone.  Every sum is still taken in index order
//   with the same double operations.
//
// - The side-by-side sums use the bare operations.  They differ from the
//   NaN-explicit ones of fp_model.h only when some operation yields a NaN,
//   and a NaN, once formed, stays in its sum to the end.  So a window whose
//   sums all end free of NaN got exactly the bits of the explicit forms, and
//   a window with a NaN sum is computed again with those forms.
#include "analysis/window_stats.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "other/fp_model.h"

namespace kelvaron {

namespace {

constexpr std::size_t kLanes = 8;

// Lanes go in pairs, the width of the baseline x86-64 vector registers, so
// that every sum stays in a register.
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
Stats explicit_window(const double* t, const double* x, std::size_t k, std::size_t j) {
  const double dm = static_cast<double>(j - k);
  double st = 0.0;
  double sx = 0.0;
  for (std::size_t i = k; i < j; ++i) {
    st = fp::add(st, t[i]);
    sx = fp::add(sx, x[i]);
  }
  const float xm = single(fp::div(sx, dm));
  double ss = 0.0;
  for (std::size_t i = k; i < j; ++i) {
    const double d = fp::sub(x[i], wide(xm));
    ss = fp::add(ss, fp::mul(d, d));
  }
  return {single(fp::div(st, dm)), xm, single(fp::div(ss, dm - 1.0))};
}

// Windows k .. k+kLanes-1, window k+g being points k+g .. end[g]-1, from
// the widened series t and x.
void lane_windows(const double* t, const double* x, std::size_t k, const std::size_t* end, Stats* out) {
  std::size_t m[kLanes];
  std::size_t common = end[0] - k;
  for (std::size_t g = 0; g < kLanes; ++g) {
    m[g] = end[g] - (k + g);
    if (m[g] < common) common = m[g];
  }

  Pair vt[kPairs] = {};
  Pair vx[kPairs] = {};
  for (std::size_t s = 0; s < common; ++s) {
#pragma GCC unroll 8
    for (std::size_t q = 0; q < kPairs; ++q) {
      vt[q] += load_pair(t + k + s + 2 * q);
      vx[q] += load_pair(x + k + s + 2 * q);
    }
  }
  double st[kLanes], sx[kLanes], xm[kLanes];
  for (std::size_t g = 0; g < kLanes; ++g) {
    st[g] = vt[g / 2][g % 2];
    sx[g] = vx[g / 2][g % 2];
    for (std::size_t i = k + g + common; i < end[g]; ++i) {
      st[g] += t[i];
      sx[g] += x[i];
    }
    xm[g] = wide(single(fp::div(sx[g], static_cast<double>(m[g]))));
  }

  Pair vm[kPairs];
  for (std::size_t q = 0; q < kPairs; ++q) vm[q] = Pair{xm[2 * q], xm[2 * q + 1]};
  Pair vs[kPairs] = {};
  for (std::size_t s = 0; s < common; ++s) {
#pragma GCC unroll 8
    for (std::size_t q = 0; q < kPairs; ++q) {
      const Pair d = load_pair(x + k + s + 2 * q) - vm[q];
      vs[q] += d * d;
    }
  }
  for (std::size_t g = 0; g < kLanes; ++g) {
    double ss = vs[g / 2][g % 2];
    for (std::size_t i = k + g + common; i < end[g]; ++i) {
      const double d = x[i] - xm[g];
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

void window_stats(float tseg, const SeriesStore& series, WindowTable& table) {
  const std::size_t n = series.npts < 2 ? 0 : static_cast<std::size_t>(series.npts);
  table.tmean.resize(n);
  table.xmean.resize(n);
  table.var.resize(n);
  table.np.resize(n);
  std::size_t nwin = 0;
  if (n >= 2) {
    // The series widened once (exactly): the sums read doubles directly.
    std::vector<double> wide_t(n), wide_x(n);
    for (std::size_t i = 0; i < n; ++i) {
      wide_t[i] = wide(series.t[i]);
      wide_x[i] = wide(series.x[i]);
    }
    const double* t = wide_t.data();
    const double* x = wide_x.data();
    const double limit = wide(tseg);
    const std::size_t last = n - 1;
    std::size_t end[kLanes];
    Stats stats[kLanes];
    std::size_t j = 1;  // where the probe of the next window may resume
    bool scan_ended = false;
    while (!scan_ended) {
      // The ends of the next kLanes windows, as far as the scan goes.
      std::size_t found = 0;
      for (; found < kLanes; ++found) {
        const std::size_t k = nwin + found;
        if (k == 0 || !(t[k] >= t[k - 1]) || j < k + 1) j = k + 1;
        const double t0 = t[k];
        // Written as !(d > limit) so that a NaN difference keeps the point.
        while (j < last && !(t[j] - t0 > limit)) ++j;
        if (j == last) {
          scan_ended = true;
          break;
        }
        end[found] = j;
      }
      if (found == kLanes) {
        lane_windows(t, x, nwin, end, stats);
      } else {
        for (std::size_t g = 0; g < found; ++g) stats[g] = explicit_window(t, x, nwin + g, end[g]);
      }
      for (std::size_t g = 0; g < found; ++g, ++nwin) {
        table.tmean[nwin] = stats[g].tmean;
        table.xmean[nwin] = stats[g].xmean;
        table.var[nwin] = stats[g].var;
        table.np[nwin] = static_cast<std::int32_t>(end[g] - nwin);
      }
    }
  }
  table.tmean.resize(nwin);
  table.xmean.resize(nwin);
  table.var.resize(nwin);
  table.np.resize(nwin);
  table.nwin = static_cast<std::int32_t>(nwin);
}

}  // namespace kelvaron
