#include "stats/window_batches.h"

#include <algorithm>
#include <vector>

#include "base/fp_model.h"
#include "base/gradual_underflow.h"
#include "stats/window_ends.h"
#include "stats/window_shapes.h"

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
  if (table_ != nullptr && nwin_ > 0) slider_ = window_detail::make_slider(series, table, nwin_);
}

WindowBatches::WindowBatches(std::size_t windows) : nwin_(windows) {}

WindowBatches::~WindowBatches() = default;

void WindowBatches::rewind() {
  done_ = 0;
  if (table_ != nullptr && nwin_ > 0) slider_ = window_detail::make_slider(*series_, *table_, nwin_);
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
  slider_->run(*series_, table, from, to, paths_);
  if (least_ > 1) {
    const float nan = single(default_nan());
    for (std::size_t k = from; k < to; ++k) {
      if (table.np[k] < least_) table.tmean[k - from] = table.xmean[k - from] = table.var[k - from] = nan;
    }
  }
  done_ = to;
  return size;
}

}  // namespace kelvaron
