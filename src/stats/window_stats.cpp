// The plan of the constant-time ways and the dispatch of the windows.
//
// The ends are found first, into np (window_ends.cpp).  Exact fixed-point
// sums over the window (window_exact.h) then give most windows their three
// statistics in constant time; each statistic is decided on its own (exact
// sums, rounding test, NaN rule), and a window where one is not decided is
// summed in index order (window_index_order.cpp), only its variance's pass
// where both means were decided (they are the index order's own), such
// passes held and summed eight side by side.  Windows that move forward
// over finite points take their sums as differences of running sums kept in
// a ring (window_ring.h); the others, those holding a NaN or an infinity
// among them, slide sums from window to window by adding and removing
// points, in any direction (window_sums.h).  Integer sums are exact either
// way, so nothing drifts.
//
// The plan sizes the sums for the whole series: those of V and |V| take 64
// bits unless the longest window could reach 2^63, the sum of V^2 128 bits
// where 64 could overflow (windows beyond 2^126 then go to the index order).
// The windows' own grids cost a little per point, so they are followed only
// after a run of windows has shown that the series' grid sends many to the
// index order.  The grids are also kept per stretch of the series, for the
// ring's windows.
#include "stats/window_stats.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/gradual_underflow.h"
#include "common/thread_budget.h"
#include "stats/window_ends.h"
#include "stats/window_exact.h"
#include "stats/window_index_order.h"
#include "stats/window_ring.h"
#include "stats/window_sums.h"

namespace kelvaron {

namespace {

using namespace window_detail;

// Windows go in runs of kRun between the checks of whether to follow the
// windows' own grids.
constexpr std::size_t kRun = 256 * kLanes;

void finish(WindowTable& table, std::size_t nwin) {
  table.tmean.resize(nwin);
  table.xmean.resize(nwin);
  table.var.resize(nwin);
  table.np.resize(nwin);
  table.nwin = static_cast<std::int32_t>(nwin);
}

// Where the sums stand between runs of windows.
template <class W>
struct SlideState {
  Accumulator<W> acc;
  std::size_t lo = 0, hi = 0;  // the points the sums hold
  Exponents grid_t, grid_x;    // the windows' own grids, when followed
  Widened widened;
  Ring<W> ring;
  BatchSums<W> sums;
  VarianceQueue variances;  // flushed before the table is read

  SlideState(std::size_t m_max, std::size_t nwin, std::size_t npts) : ring(m_max, nwin, npts) {}
};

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
  // Shaped windows start where `first` says, today's window k at point k.
  const std::int32_t* first = table.first.empty() ? nullptr : table.first.data();
  for (std::size_t k0 = from; k0 < to; k0 += kLanes) {
    const std::size_t count = std::min(kLanes, to - k0);
    std::uint32_t need = 0;
    if (!kGrids) {
      if (forward_batch(series, table, k0, count, plan, state.ring, state.sums, state.variances, paths, need)) {
        // The sliding sums start afresh where the next batch needs them.
        state.lo = state.hi = k0 + count;
        if (need != 0) index_order_batch(series, table, k0, count, need, state.widened);
        continue;
      }
    }
    for (std::size_t g = 0; g < count; ++g) {
      const std::size_t k = first != nullptr ? static_cast<std::size_t>(first[k0 + g]) : k0 + g;
      const std::size_t m = static_cast<std::size_t>(table.np[k0 + g]);
      const std::size_t e = k + m;
      // Move the sums to points k .. e-1, or start afresh where that is less
      // work (a jump beyond them, or a probe that started again; shaped
      // windows never start before the last one, checked all the same).
      const std::size_t moves = (k - lo) + (e > hi ? e - hi : hi - e);
      if (k >= hi || k < lo || moves > m) {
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
      bool nan_rule = false, means_only = false;
      if (decide_window(acc, grid_t, grid_x, m, plan, s, path, nan_rule, means_only)) {
        store(table, k0 + g, s);
        if (path == Path::rounded) {
          ++paths.rounded;
        } else if (nan_rule) {
          ++paths.nan_pattern;
        } else {
          ++paths.exact;
        }
      } else if (means_only) {
        // Long windows meet the rounding test's margin most often (it
        // grows with m); their means are known, so only the variance's
        // pass is summed, side by side with others like it.
        s.var = 0.0f;  // until the queue sums it
        store(table, k0 + g, s);
        state.variances.push(table, x, k0 + g, k, e, s.xmean);
        ++paths.index_order;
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
// about as cheap as case (a)), where the plan allows them.  The state lasts
// from one call of run to the next, so that a writer may take the windows
// a batch at a time (batches that start at multiples of kRun keep the runs,
// and so the paths, of one pass over them all).
template <class W>
class Slide final : public window_detail::Slider {
 public:
  Slide(const Plan& plan, std::size_t nwin, std::size_t npts)
      : plan_(plan), state_(std::make_unique<SlideState<W>>(plan.m_max, nwin, npts)) {}

  void run(const SeriesStore& series, WindowTable& table, std::size_t from, std::size_t to,
           WindowPaths& paths) override {
    SlideState<W>& state = *state_;
    state.variances.defer(table, series.x.data(), sink_);
    for (; from < to; from += kRun) {
      const std::size_t end = std::min(to, from + kRun);
      if (grids_) {
        constant_time_windows<W, true>(series, table, from, end, plan_, state, paths);
        continue;
      }
      const std::int64_t refused = paths.index_order;
      constant_time_windows<W, false>(series, table, from, end, plan_, state, paths);
      if ((plan_.grid_t || plan_.grid_x) &&
          16 * (paths.index_order - refused) > static_cast<std::int64_t>(end - from)) {
        grids_ = true;
        for (std::size_t i = state.lo; i < state.hi; ++i) {
          step_grids<true>(plan_.grid_t ? &state.grid_t : nullptr, plan_.grid_x ? &state.grid_x : nullptr, series.t[i],
                           series.x[i]);
        }
      }
    }
    // The batch's variances held back for the side-by-side pass, before
    // the caller reads the batch.
    state.variances.flush(table, series.x.data());
  }
  void defer_variances(std::vector<HeldVariance>* sink) override { sink_ = sink; }

 private:
  Plan plan_;
  // On the heap: some 4 KB of counts and sums, kept off a small stack.
  std::unique_ptr<SlideState<W>> state_;
  bool grids_ = false;
  std::vector<HeldVariance>* sink_ = nullptr;
};

}  // namespace

namespace window_detail {

std::unique_ptr<Slider> make_slider(const SeriesStore& series, const WindowTable& table, std::size_t nwin) {
  std::int32_t longest = 0;  // in 32 bits, which the compiler takes four at a time
  for (std::size_t k = 0; k < nwin; ++k) longest = std::max(longest, table.np[k]);
  return make_slider(series, static_cast<std::size_t>(longest), nwin);
}

Plan slider_plan(const SeriesStore& series, std::size_t m_max) {
  const std::size_t n = static_cast<std::size_t>(series.npts);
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
  return plan;
}

std::unique_ptr<Slider> make_slider(const Plan& of_series, std::size_t nwin, std::size_t npts) {
  Plan plan = of_series;
  const std::size_t m_max = plan.m_max;
  // 64-bit sums when no window's sums can reach 2^63, else 128-bit ones,
  // the sum of squares then kept below 2^126 by the window's size.
  const int wt = plan.use_t ? plan.t.width : 0;
  const int wx = plan.use_x ? plan.x.width : 0;
  const double mm = static_cast<double>(m_max);
  const bool narrow_sums = mm * window_exact::pow2(wx) < 0x1p63 && mm * window_exact::pow2(wt) < 0x1p63;
  if (narrow_sums && mm * window_exact::pow2(2 * wx) < 0x1p63) {
    plan.x_limit = m_max;
    return std::make_unique<Slide<Narrow>>(plan, nwin, npts);
  }
  const int spare = 126 - 2 * wx;  // m 2^(2 wx) <= 2^126
  plan.x_limit = spare >= 62 ? m_max : spare < 0 ? 0 : std::min(m_max, std::size_t{1} << spare);
  if (narrow_sums) return std::make_unique<Slide<Mixed>>(plan, nwin, npts);
  return std::make_unique<Slide<Wide>>(plan, nwin, npts);
}

std::unique_ptr<Slider> make_slider(const SeriesStore& series, std::size_t m_max, std::size_t nwin) {
  return make_slider(slider_plan(series, m_max), nwin, static_cast<std::size_t>(series.npts));
}

void constant_time_stats(const SeriesStore& series, WindowTable& table, std::size_t nwin, WindowPaths& counts) {
  if (nwin > 0) make_slider(series, table, nwin)->run(series, table, 0, nwin, counts);
}

void index_order_stats(const SeriesStore& series, WindowTable& table, std::size_t nwin) {
  Widened widened;
  index_order_windows(series, table, 0, nwin, widened);
}

}  // namespace window_detail

void window_stats(float tseg, const SeriesStore& series, WindowTable& table, WindowPaths* paths) {
  const GradualUnderflow gradual;  // whatever the caller's process set
  table.first.clear();             // a table of shaped windows before
  table.base = 0;
  const std::size_t nwin = window_ends(tseg, series, table);
  finish(table, nwin);
  WindowPaths counts;
  constant_time_stats(series, table, nwin, counts);
  if (paths != nullptr) *paths = counts;
}

void window_stats(float tseg, const SeriesStore& series, WindowTable& table, unsigned threads) {
  const GradualUnderflow gradual;
  table.first.clear();
  table.base = 0;
  const std::size_t nwin = window_ends(tseg, series, table);
  finish(table, nwin);
  // A stretch of at least 16 runs: below that a thread's start and its own
  // ring cost about what it saves.
  constexpr std::size_t kStretch = 16 * kRun;
  const std::size_t runs = (nwin + kRun - 1) / kRun;
  const std::size_t parts = std::clamp<std::size_t>(std::min<std::size_t>(threads, nwin / kStretch), 1, runs);
  if (parts <= 1) {
    WindowPaths counts;
    constant_time_stats(series, table, nwin, counts);
    return;
  }
  std::int32_t longest = 0;
  for (std::size_t k = 0; k < nwin; ++k) longest = std::max(longest, table.np[k]);
  // One look at the series' bits for all the stretches' sums.
  const Plan plan = window_detail::slider_plan(series, static_cast<std::size_t>(longest));
  // Stretches start at multiples of kRun, as the sums' runs do.
  const auto stretch = [&](std::size_t part) {
    const GradualUnderflow per_thread;
    const std::size_t from = runs * part / parts * kRun;
    const std::size_t to = std::min(nwin, runs * (part + 1) / parts * kRun);
    if (from >= to) return;
    WindowPaths counts;
    window_detail::make_slider(plan, to - from, static_cast<std::size_t>(series.npts))
        ->run(series, table, from, to, counts);
  };
  run_parts(parts, stretch);
}

void window_stats_index_order(float tseg, const SeriesStore& series, WindowTable& table) {
  const GradualUnderflow gradual;
  table.first.clear();
  table.base = 0;
  const std::size_t nwin = window_ends(tseg, series, table);
  finish(table, nwin);
  index_order_stats(series, table, nwin);
}

}  // namespace kelvaron
