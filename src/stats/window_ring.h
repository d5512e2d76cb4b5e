// The ring of running sums and the forward batches that read it; used by
// window_stats.cpp alone.
//
// Windows that move forward over finite points take their sums as
// differences of running sums kept in a ring: P(i) holds the sums of V, |V|
// and V^2 over the points from an origin on up to i-1, modulo the widths, so
// a window's sums are P(end) - P(start).  Integer arithmetic modulo 2^64 or
// 2^128 is a group, so each difference is the window's sum exactly whenever
// its true value fits the width, whatever the running sums went through (the
// argument of the sliding sums in window_sums.h); nothing drifts, at the
// cost of one conversion a point and a difference a window.  The count of
// points with a NaN or infinity, time or value, is kept the same way; a
// batch with a window holding one goes to the sliding sums, which know the
// NaN rule.  The ring holds twice the longest window (plus a batch), so both
// ends of every window of a batch are in it.  It takes up to kRingMax
// entries, and more where the series is long enough to bear them
// (kRingBytesPerPoint a point of the series, plus kRingBytesExtra); beyond
// that the windows slide.
//
// A batch's windows take their statistics phase by phase (times, then
// means, then variances) from these differences, each decided as on the
// sliding sums, on the coarsest grid of the stretches of kBlock points the
// batch lies in: every window sum there is a multiple of 2^shift units (and
// every sum of squares of 2^(2 shift)), so the shifts are exact.  The
// variance is formed only where both means were decided (window_sums.h, the
// mean's bound).
#pragma once

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/records.h"
#include "stats/window_exact.h"
#include "stats/window_index_order.h"
#include "stats/window_stats.h"
#include "stats/window_sums.h"

namespace kelvaron::window_detail {

// The ring's size in entries that any series may have, and the bytes beyond
// it a long series may (windows of 10^5 points on 2 10^6 pairs take 13 MiB:
// the sliding sums decide window after window, each waiting on the last,
// and cost 2-3 times what the ring's batches do).
constexpr std::size_t kRingMax = std::size_t{1} << 16;
constexpr std::size_t kRingBytesPerPoint = 8;
constexpr std::size_t kRingBytesExtra = std::size_t{8} << 20;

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
  Ring(std::size_t m_max, std::size_t nwin, std::size_t npts) {
    constexpr std::size_t kEntry = 4 * sizeof(U) + sizeof(Q) + sizeof(std::uint32_t);
    const std::size_t most = std::max(kRingMax, (kRingBytesPerPoint * npts + kRingBytesExtra) / kEntry);
    std::size_t size = 1;
    while (size < 2 * (m_max + kLanes) && 2 * size <= most) size *= 2;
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

// Windows k0 .. k0+count-1 when the ring is kept and they hold finite
// points only: their sums as differences of the ring's running sums, their
// statistics phase by phase (times, then means, then variances), so that
// the windows of a phase, independent of each other, overlap in the
// processor.  Returns false where the batch is not of that kind (the ring
// may have moved on; nothing else has changed); otherwise the windows left
// undecided are in `need`, and the sliding sums no longer hold the points
// they held (the caller starts them afresh).
template <class W>
bool forward_batch(const SeriesStore& series, WindowTable& table, std::size_t k0, std::size_t count, const Plan& plan,
                   Ring<W>& ring, BatchSums<W>& b, VarianceQueue& variances, WindowPaths& paths, std::uint32_t& need) {
  typedef SignedOf<typename W::Sum> S;
  if (!plan.use_t || !plan.use_x || !ring.usable()) return false;
  // Window k0+g holds points start[g] .. end[g]-1: start[g] = k0+g for
  // today's windows, table.first for shaped ones, whose starts rise too.
  const std::int32_t* first = table.first.empty() ? nullptr : table.first.data();
  std::size_t start[kLanes], end[kLanes];
  std::size_t e_max = 0;
  for (std::size_t g = 0; g < count; ++g) {
    start[g] = first != nullptr ? static_cast<std::size_t>(first[k0 + g]) : k0 + g;
    end[g] = start[g] + static_cast<std::size_t>(table.np[k0 + g]);
    e_max = std::max(e_max, end[g]);
  }
  const std::size_t s0 = first != nullptr ? static_cast<std::size_t>(first[k0]) : k0;
  if (first != nullptr) {
    // A batch whose windows lie further apart than the ring holds (grid
    // anchors over a gap) slides instead.
    for (std::size_t g = 1; g < count; ++g) {
      if (start[g] < s0) return false;
    }
    if (e_max - s0 > ring.mask / 2) return false;
  }
  // Both ends of every window in the ring once it reaches e_max: windows
  // are at most half the ring and batches only move forward, so P(k0) has
  // not been overwritten; the checks only guard that reasoning.
  if (ring.started && s0 <= ring.to && s0 < ring.from) return false;
  ring.reach(series.t.data(), series.x.data(), s0, e_max, plan);
  if (s0 < ring.from) return false;
  const std::size_t mask = ring.mask;
  if (ring.special[ring.to & mask] != ring.special[ring.from & mask]) {
    for (std::size_t g = 0; g < count; ++g) {
      if (ring.special[end[g] & mask] != ring.special[start[g] & mask]) return false;
    }
  }
  for (std::size_t g = 0; g < count; ++g) {
    const std::size_t i = end[g] & mask, o = start[g] & mask;
    b.t[g] = ring.t[i] - ring.t[o];
    b.ta[g] = plan.t.nonneg ? b.t[g] : plan.t.nonpos ? -b.t[g] : ring.ta[i] - ring.ta[o];
    b.x[g] = ring.x[i] - ring.x[o];
    b.xa[g] = plan.x.nonneg ? b.x[g] : plan.x.nonpos ? -b.x[g] : ring.xa[i] - ring.xa[o];
    b.x2[g] = ring.x2[i] - ring.x2[o];
  }

  Stats s[kLanes];
  Path path[kLanes];
  need = 0;
  // Both sides on the coarsest grid of the stretches the batch lies in (the
  // top comment).
  const std::size_t q0 = s0 / Plan::kBlock, q1 = (e_max - 1) / Plan::kBlock;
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
    s[g].var = v.value;  // refused: summed in `variances` once stored below
    path[g] = worse(path[g], v.path);
  }
  for (std::size_t g = 0; g < count; ++g) {
    if (need & (1u << g)) {
      ++paths.index_order;
      continue;
    }
    store(table, k0 + g, s[g]);
    if (path[g] == Path::index_order) {  // the variance alone
      variances.push(table, series.x.data(), k0 + g, start[g], end[g], s[g].xmean);
      ++paths.index_order;
      continue;
    }
    if (path[g] == Path::rounded) {
      ++paths.rounded;
    } else {
      ++paths.exact;
    }
  }
  return true;
}

}  // namespace kelvaron::window_detail
