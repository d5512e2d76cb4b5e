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
#include "stats/window_ends.h"

#include <bit>
#include <cstdint>

#include "base/fp_model.h"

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

// The window ends of windows from .. to-1, into np, as the scan finds them;
// returns the first window whose probe reached the last point (the scan
// stops there), or `to`.  The first window probes afresh, as the scan does
// after times that fall, so any window may start a stretch.  to_end: the
// probe may reach every point (last = n), and a window that does is kept.
std::size_t stretch_ends(const float* t, std::size_t last, double limit, std::size_t from, std::size_t to,
                         std::int32_t* np, bool to_end) {
  std::size_t j = from + 1;  // where the probe of the next window may resume
  for (std::size_t k = from; k < to; ++k) {
    if (k == from || !(t[k] >= t[k - 1]) || j < k + 1) j = k + 1;
    const double t0 = wide(t[k]);
    for (;;) {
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

}  // namespace

std::size_t window_ends(float tseg, const SeriesStore& series, WindowTable& table, bool to_end) {
  const std::size_t n = series.npts < (to_end ? 1 : 2) ? 0 : static_cast<std::size_t>(series.npts);
  table.tmean.resize(n);
  table.xmean.resize(n);
  table.var.resize(n);
  table.np.resize(n);
  if (n == 0) return 0;
  const float* t = series.t.data();
  const double limit = wide(tseg);
  // Windows 0 .. last-1, whose probes stop before point `last`.  A chain's
  // probe reads t[k+1] only below ch.j < last <= n, so to_end reads no
  // point beyond the series.
  const std::size_t last = to_end ? n : n - 1;
  std::int32_t* np = table.np.data();
  if (last < kChainMin) return stretch_ends(t, last, limit, 0, last, np, to_end);
  // Chain c: windows start[c] .. start[c+1]-1.  A chain that reaches the
  // last point stops; so do the chains after it, whose windows the scan
  // never reaches.
  std::size_t start[kChains + 1];
  for (std::size_t c = 0; c <= kChains; ++c) start[c] = last / kChains * c;
  start[kChains] = last;
  struct Chain {
    std::size_t k, j, stop;
  };
  // One probe of four points for the chain's window; false once the chain
  // has no room for it.  The chains are locals, not an array, so that they
  // stay in registers.
  const auto probe = [&](Chain& ch) {
    if (ch.k == ch.stop || ch.j + 4 > last) return false;
    const std::size_t kc = ch.k;
    const int taken = four_probes(t, ch.j, wide(t[kc]), limit);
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
      const std::size_t end = stretch_ends(t, last, limit, ch.k, ch.stop, np, to_end);
      if (end < ch.stop) return end;
    }
  }
  return last;
}

}  // namespace kelvaron::window_detail
