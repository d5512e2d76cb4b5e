// The probe of window k+1 resumes where the probe of window k stopped when
// t(k+1) >= t(k), and does the work of the plain scan in less time with the
// same ends.  Every point that window k kept (d <= tseg or a NaN difference)
// is then kept by window k+1 as well: a rounded difference is monotone in
// its operands, so t(i) - t(k+1) <= t(i) - t(k), and a NaN difference stays
// NaN (or becomes -Inf, which is kept too).  Otherwise the probe starts
// afresh at k+2.
//
// Each probe waits on the one before (where it resumes), so one chain of
// them runs at the speed of its loads and compares; on long series kChains
// stretches are scanned side by side instead, each starting afresh, which
// gives the same ends (a fresh probe is the plain algorithm; resuming only
// saves its work).
//
// Where times fall, probes start afresh again and again, and on long
// windows the scan would be quadratic.  So a probe that has walked
// kWalkMax points without an end jumps instead, by a tree of maxima over
// blocks of the times (TimeMaxima): for a window starting at t0, whether
// point i ends it, d = t(i) - t0 > tseg, is monotone in t(i), since
// rounding is (a NaN time never ends a window, and neither does -Inf, the
// least time, so a block's maximum over its non-NaN times ends the window
// exactly when one of its points does).  The first block that holds an end
// is found in O(log n) maxima, and the end in it by the same test as the
// walk; the ends are those of the plain scan.
#include "stats/window_ends.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/fp_model.h"
#include "common/thread_budget.h"

namespace kelvaron::window_detail {

namespace {

// Whether the window starting at time t0 keeps point i: written as
// !(d > limit), so that a NaN difference keeps the point.
[[gnu::always_inline]] inline unsigned keeps(const float* t, std::size_t i, double t0, double limit) {
  return static_cast<unsigned>(!(wide(t[i]) - t0 > limit));
}

// Points j .. j+3 probed at once: how many the window takes before the first
// it does not keep (4: all of them).  A window takes in a varying few
// points, which a loop of single probes mispredicts.
[[gnu::always_inline]] inline int four_probes(const float* t, std::size_t j, double t0, double limit) {
  const unsigned kept = keeps(t, j, t0, limit) | keeps(t, j + 1, t0, limit) << 1 | keeps(t, j + 2, t0, limit) << 2 |
                        keeps(t, j + 3, t0, limit) << 3;
  return std::countr_one(kept);
}

// Points a probe walks before it jumps by the tree.
constexpr std::size_t kWalkMax = 256;

// Maxima of the times over blocks of kFan points, then over kFan blocks of
// those, and so on up to one; NaN times left out (-Inf when a block has
// nothing else).  Made when a probe first needs it; 4 bytes per 63 points.
class TimeMaxima {
 public:
  TimeMaxima(const float* t, std::size_t n) : t_(t), n_(n) {}

  // The first point j, from <= j < last, that ends the window starting at
  // t0 (wide(t[j]) - t0 > limit), or last.
  std::size_t first_end(std::size_t from, std::size_t last, double t0, double limit) {
    if (from >= last) return last;
    if (levels_.empty()) build();
    const std::size_t b = from / kFan;
    const std::size_t stop = std::min(last, (b + 1) * kFan);
    for (std::size_t j = from; j < stop; ++j) {
      if (ends(t_[j], t0, limit)) return j;
    }
    const std::size_t q = first_at(0, b + 1, t0, limit);
    if (q == kNone) return last;
    // Block q holds an end, though perhaps only at or beyond `last`.
    const std::size_t top = std::min(last, (q + 1) * kFan);
    for (std::size_t j = q * kFan; j < top; ++j) {
      if (ends(t_[j], t0, limit)) return j;
    }
    return last;
  }

 private:
  static constexpr std::size_t kFan = 64;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  static bool ends(float ti, double t0, double limit) { return wide(ti) - t0 > limit; }

  void build() {
    std::vector<float> level((n_ + kFan - 1) / kFan);
    for (std::size_t q = 0; q < level.size(); ++q) level[q] = maximum(t_ + q * kFan, std::min(kFan, n_ - q * kFan));
    levels_.push_back(std::move(level));
    while (levels_.back().size() > kFan) {
      const std::vector<float>& below = levels_.back();
      std::vector<float> up((below.size() + kFan - 1) / kFan);
      for (std::size_t q = 0; q < up.size(); ++q) {
        up[q] = maximum(below.data() + q * kFan, std::min(kFan, below.size() - q * kFan));
      }
      levels_.push_back(std::move(up));
    }
  }

  // NaN compares false, so it never becomes the maximum.
  static float maximum(const float* v, std::size_t count) {
    float m = -std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < count; ++i) m = v[i] > m ? v[i] : m;
    return m;
  }

  // The first entry q >= i of level L whose maximum ends the window, or
  // kNone.
  std::size_t first_at(std::size_t L, std::size_t i, double t0, double limit) const {
    const std::vector<float>& level = levels_[L];
    if (i >= level.size()) return kNone;
    const std::size_t stop = std::min(level.size(), (i / kFan + 1) * kFan);
    for (std::size_t q = i; q < stop; ++q) {
      if (ends(level[q], t0, limit)) return q;
    }
    if (stop == level.size()) return kNone;  // the top level: one group
    const std::size_t g = first_at(L + 1, i / kFan + 1, t0, limit);
    if (g == kNone) return kNone;
    const std::size_t top = std::min(level.size(), (g + 1) * kFan);
    for (std::size_t q = g * kFan; q < top; ++q) {
      if (ends(level[q], t0, limit)) return q;
    }
    return kNone;  // not reached: the group's maximum is one of these
  }

  const float* t_;
  std::size_t n_;
  std::vector<std::vector<float>> levels_;
};

// The window ends of windows from .. to-1, into np, as the scan finds them;
// returns the first window whose probe reached the last point (the scan
// stops there), or `to`.  The first window probes afresh, as the scan does
// after times that fall, so any window may start a stretch.  to_end: the
// probe may reach every point (last = n), and a window that does is kept.
std::size_t stretch_ends(const float* t, std::size_t last, double limit, std::size_t from, std::size_t to,
                         std::int32_t* np, bool to_end, TimeMaxima& maxima) {
  std::size_t j = from + 1;  // where the probe of the next window may resume
  for (std::size_t k = from; k < to; ++k) {
    if (k == from || !(t[k] >= t[k - 1]) || j < k + 1) j = k + 1;
    const double t0 = wide(t[k]);
    for (std::size_t walked = 0;; walked += 4) {
      if (walked >= kWalkMax) {
        j = maxima.first_end(j, last, t0, limit);
        break;
      }
      if (j + 4 > last) {
        while (j < last && keeps(t, j, t0, limit) != 0) ++j;
        break;
      }
      const int taken = four_probes(t, j, t0, limit);
      j += static_cast<std::size_t>(taken);
      if (taken < 4) break;
    }
    if (j == last && !to_end) return k;
    np[k] = static_cast<std::int32_t>(j - k);
  }
  return to;
}

// Their loops are interleaved by hand so that the chains overlap.
constexpr std::size_t kChains = 4;
constexpr std::size_t kChainMin = 65536;  // shorter series: one chain

// The ends of windows from .. to-1 in kChains chains side by side (fewer
// than kChainMin windows: one); returns the first window whose probe
// reached the last point, or `to`, as stretch_ends does.
std::size_t chained_ends(const float* t, std::size_t last, double limit, std::size_t from, std::size_t to,
                         std::int32_t* np, bool to_end, TimeMaxima& maxima) {
  if (to - from < kChainMin) return stretch_ends(t, last, limit, from, to, np, to_end, maxima);
  // Chain c: windows start[c] .. start[c+1]-1.  A chain that reaches the
  // last point stops; so do the chains after it, whose windows the scan
  // never reaches.
  std::size_t start[kChains + 1];
  for (std::size_t c = 0; c <= kChains; ++c) start[c] = from + (to - from) / kChains * c;
  start[kChains] = to;
  struct Chain {
    std::size_t k, j, stop, walked;
  };
  // One probe of four points for the chain's window; false once the chain
  // has no room for it.  The chains are locals, not an array, so that they
  // stay in registers.
  const auto probe = [&](Chain& ch) {
    if (ch.k == ch.stop || ch.j + 4 > last) return false;
    const std::size_t kc = ch.k;
    if (ch.walked >= kWalkMax) {
      ch.j = maxima.first_end(ch.j, last, wide(t[kc]), limit);
      // No end before the last point: the stretch's remaining windows go
      // to stretch_ends below.
      if (ch.j == last) return false;
    } else {
      const int taken = four_probes(t, ch.j, wide(t[kc]), limit);
      ch.j += static_cast<std::size_t>(taken);
      ch.walked += 4;
      if (taken == 4) return true;  // the same window probes on
    }
    ch.walked = 0;
    np[kc] = static_cast<std::int32_t>(ch.j - kc);
    // The next window resumes here unless its time fell.
    ch.k = kc + 1;
    if (!(t[kc + 1] >= t[kc]) || ch.j < kc + 2) ch.j = kc + 2;
    return true;
  };
  static_assert(kChains == 4);
  Chain chain[kChains];
  for (std::size_t c = 0; c < kChains; ++c) chain[c] = {start[c], start[c] + 1, start[c + 1], 0};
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
      const std::size_t end = stretch_ends(t, last, limit, ch.k, ch.stop, np, to_end, maxima);
      if (end < ch.stop) return end;
    }
  }
  return to;
}

// Windows a thread takes at least: fewer are scanned on one.
constexpr std::size_t kPartMin = std::size_t{1} << 18;

}  // namespace

std::size_t window_ends(float tseg, const SeriesStore& series, WindowTable& table, bool to_end) {
  const std::size_t n = series.npts < (to_end ? 1 : 2) ? 0 : static_cast<std::size_t>(series.npts);
  table.np.resize(n);
  if (n == 0) return 0;
  const float* t = series.t.data();
  const double limit = wide(tseg);
  // Windows 0 .. last-1, whose probes stop before point `last`.  A chain's
  // probe reads t[k+1] only below ch.j < last <= n, so to_end reads no
  // point beyond the series.
  const std::size_t last = to_end ? n : n - 1;
  std::int32_t* np = table.np.data();
  const std::size_t parts = std::clamp<std::size_t>(last / kPartMin, 1, std::max(1u, run_threads()));
  if (parts == 1) {
    TimeMaxima maxima(t, n);
    return chained_ends(t, last, limit, 0, last, np, to_end, maxima);
  }
  // Long series: parts side by side, each probing afresh at its first
  // window (so the same ends) with a tree of its own.  The first part that
  // stops ends the scan there; what the parts after it found lies beyond
  // the windows kept.
  std::vector<std::size_t> bounds(parts + 1), stops(parts);
  for (std::size_t p = 0; p <= parts; ++p) bounds[p] = last * p / parts;
  run_parts(parts, [&](std::size_t p) {
    TimeMaxima maxima(t, n);
    stops[p] = chained_ends(t, last, limit, bounds[p], bounds[p + 1], np, to_end, maxima);
  });
  for (std::size_t p = 0; p < parts; ++p)
    if (stops[p] < bounds[p + 1]) return stops[p];
  return last;
}

}  // namespace kelvaron::window_detail
