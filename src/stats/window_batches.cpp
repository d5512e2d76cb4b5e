#include "stats/window_batches.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/fp_model.h"
#include "base/gradual_underflow.h"
#include "common/thread_budget.h"
#include "stats/window_ends.h"
#include "stats/window_index_order.h"
#include "stats/window_ring.h"
#include "stats/window_shapes.h"
#include "stats/window_sums.h"

namespace kelvaron {

WindowBatches::WindowBatches(float tseg, const WindowShape& shape, const SeriesStore& series, WindowTable& table)
    : series_(&series), table_(&table) {
  const GradualUnderflow gradual;  // whatever the caller's process set
  for (std::vector<float>* v : {&table.tmean, &table.xmean, &table.var, &table.anchor}) v->clear();
  table.first.clear();
  table.base = 0;
  if (shape.today()) {
    nwin_ = window_detail::window_ends(tseg, series, table);
  } else {
    window_detail::shaped_ends(tseg, shape, series, table);
    nwin_ = table.np.size();
    least_ = std::max<std::int32_t>(1, shape.npmin);
    if (std::any_of(table.np.begin(), table.np.end(), [](std::int32_t m) { return m == 0; })) {
      window_detail::shaped_stats(series, shape, table, paths_, false);
      table_ = nullptr;
    } else if (shape.anchor == WindowShape::Anchor::forward && !shape.grid) {
      // Window k starts at point k: today's layout, whose index-order
      // windows go side by side.
      std::vector<std::int32_t>().swap(table.first);
    }
  }
  table.np.resize(nwin_);
  table.nwin = static_cast<std::int32_t>(nwin_);
  if (table_ != nullptr && nwin_ > 0) {
    std::int32_t longest = 0;  // in 32 bits, which the compiler takes four at a time
    for (std::size_t k = 0; k < nwin_; ++k) longest = std::max(longest, table.np[k]);
    longest_ = static_cast<std::size_t>(longest);
    slider_ = window_detail::make_slider(series, longest_, nwin_);
  }
}

WindowBatches::WindowBatches(std::size_t windows) : nwin_(windows) {}

WindowBatches::~WindowBatches() = default;

void WindowBatches::rewind() {
  done_ = 0;
  if (table_ != nullptr && nwin_ > 0) {
    slider_ = window_detail::make_slider(*series_, longest_, nwin_);
    slider_->defer_variances(held_);
  }
}

bool WindowBatches::any_batch(unsigned threads,
                              const std::function<bool(const WindowTable&, std::size_t)>& test) const {
  if (nwin_ == 0 || table_ == nullptr) return false;
  const WindowTable& whole = *table_;
  // Stretches of whole pieces of kLook windows (a run of the sums), small,
  // as each thread holds one with its statistics; at most kParts of them,
  // past which the memory grows faster than the time falls.
  constexpr std::size_t kLook = 4096;
  constexpr std::size_t kParts = 8;
  const std::size_t batches = (nwin_ + kLook - 1) / kLook;
  const std::size_t parts = std::clamp<std::size_t>(std::min<std::size_t>(threads, kParts), 1, batches);
  std::atomic<bool> found{false};
  const window_detail::Plan plan = window_detail::slider_plan(*series_, longest_);  // shared
  const auto stretch = [&](std::size_t part) {
    const GradualUnderflow gradual;  // per thread
    const std::size_t from = batches * part / parts * kLook;
    const std::size_t to = std::min(nwin_, batches * (part + 1) / parts * kLook);
    const std::unique_ptr<window_detail::Slider> slider =
        window_detail::make_slider(plan, to - from, static_cast<std::size_t>(series_->npts));
    WindowPaths paths;
    WindowTable batch;
    for (std::size_t k0 = from; k0 < to && !found; k0 += kLook) {
      const std::size_t size = std::min(to, k0 + kLook) - k0;
      batch.np.assign(whole.np.begin() + static_cast<std::ptrdiff_t>(k0),
                      whole.np.begin() + static_cast<std::ptrdiff_t>(k0 + size));
      batch.first.resize(size);
      for (std::size_t i = 0; i < size; ++i)
        batch.first[i] = whole.first.empty() ? static_cast<std::int32_t>(k0 + i) : whole.first[k0 + i];
      batch.tmean.resize(size);
      batch.xmean.resize(size);
      batch.var.resize(size);
      batch.nwin = static_cast<std::int32_t>(size);
      // The slider knows the windows by the batch's own numbers and the
      // points by theirs in the series (first), so its sums slide on from
      // one batch to the next.
      slider->run(*series_, batch, 0, size, paths);
      if (least_ > 1) {
        const float nan = single(default_nan());
        for (std::size_t i = 0; i < size; ++i)
          if (batch.np[i] < least_) batch.tmean[i] = batch.xmean[i] = batch.var[i] = nan;
      }
      if (test(batch, size)) found = true;
    }
  };
  // Memory that runs out in a worker stops the others early.
  run_parts(parts, stretch, &found);
  return found;
}

std::size_t WindowBatches::next() {
  if (table_ == nullptr) {
    const std::size_t size = nwin_ - done_;
    done_ = nwin_;
    return size;
  }
  if (done_ >= nwin_) return 0;
  const GradualUnderflow gradual;
  WindowTable& table = *table_;
  const std::size_t from = done_;
  const std::size_t to = std::min(nwin_, from + kBatch);
  const std::size_t size = to - from;
  table.base = from;
  table.tmean.resize(size);
  table.xmean.resize(size);
  table.var.resize(size);
  if (held_ != nullptr) held_->clear();
  slider_->run(*series_, table, from, to, paths_);
  if (least_ > 1) {
    const float nan = single(default_nan());
    for (std::size_t k = from; k < to; ++k) {
      if (table.np[k] < least_) table.tmean[k - from] = table.xmean[k - from] = table.var[k - from] = nan;
    }
    if (held_ != nullptr)
      std::erase_if(*held_, [&](const window_detail::HeldVariance& h) { return table.np[h.slot] < least_; });
  }
  done_ = to;
  if (on_batch && held_ == nullptr) on_batch(from, size, table.tmean.data(), table.xmean.data(), table.var.data());
  return size;
}

void WindowBatches::defer_variances(std::vector<window_detail::HeldVariance>* sink) {
  if (table_ == nullptr) return;
  held_ = sink;
  if (slider_) slider_->defer_variances(sink);
}

bool WindowBatches::short_windows() const { return 2 * (longest_ + window_detail::kLanes) <= window_detail::kRingMax; }

}  // namespace kelvaron
