// The windows that the constant-time ways leave, summed point by point in
// index order (window_stats.h gives the arithmetic), in batches of kLanes
// neighbours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/records.h"

namespace kelvaron::window_detail {

// Windows go in batches of kLanes neighbours, one bit of a mask each.
constexpr std::size_t kLanes = 16;

struct Stats {
  float tmean, xmean, var;
};

inline void store(WindowTable& table, std::size_t k, const Stats& s) {
  k -= table.base;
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

// The variance of points k .. j-1 (j > k + 1) in index order about xmean,
// the window's index-order mean found otherwise: the second pass alone.
float index_order_variance(const float* x, std::size_t k, std::size_t j, float xmean);

// A window whose means are decided and whose variance alone needs the
// index order's pass: window `slot`, points k .. j-1, about xmean.
struct HeldVariance {
  std::size_t slot, k, j;
  float xmean;
};

// The variances of held[0 .. count-1] into var[slot - base], summed
// kQueued side by side, each in index order with the operations of
// index_order_variance, so that every one gets its bits whatever it is
// summed with.
void held_variances(const HeldVariance* held, std::size_t count, float* var, std::size_t base, const float* x);

// Windows whose means are decided and whose variance alone needs the
// index order's pass (window_stats.cpp): the long windows meet the rounding
// test's margin most often, and one such pass of m points is a chain of m
// dependent additions.  Held until kQueued can be summed side by side, so
// that their chains overlap.  flush() writes every held variance into
// table.var, which the caller must have stored the window's other
// statistics in first.  With a sink (defer), the windows go there instead,
// for the caller to sum (held_variances) where it likes; table.var then
// holds no value for them.
class VarianceQueue {
 public:
  static constexpr std::size_t kQueued = 8;

  void push(WindowTable& table, const float* x, std::size_t slot, std::size_t k, std::size_t j, float xmean) {
    if (sink_ != nullptr) {
      sink_->push_back({slot, k, j, xmean});
      return;
    }
    held_[count_++] = {slot, k, j, xmean};
    if (count_ == kQueued) flush(table, x);
  }
  void flush(WindowTable& table, const float* x);
  // From now on into `sink` (nullptr: summed here again); what is held is
  // flushed first.
  void defer(WindowTable& table, const float* x, std::vector<HeldVariance>* sink) {
    flush(table, x);
    sink_ = sink;
  }

 private:
  HeldVariance held_[kQueued];
  std::size_t count_ = 0;
  std::vector<HeldVariance>* sink_ = nullptr;
};

// Windows k0 + g, g < count, for the g set in `need`, in index order.
void index_order_batch(const SeriesStore& series, WindowTable& table, std::size_t k0, std::size_t count,
                       std::uint32_t need, Widened& widened);

// Windows from .. to-1 (from a multiple of kLanes), all in index order.
void index_order_windows(const SeriesStore& series, WindowTable& table, std::size_t from, std::size_t to,
                         Widened& widened);

}  // namespace kelvaron::window_detail
