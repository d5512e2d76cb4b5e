// The windows of a run with their statistics a batch at a time, for a
// writer that streams its rows, so that the table of statistics is never
// whole in memory: the ends (np; anchor and first for shaped windows) are
// found whole first, 4 bytes a window (12 with the anchors), then each batch
// of kBatch windows gets its tmean, xmean and var in the table's columns,
// window table.base first.  The bits are those of window_stats: the same
// sums slide on from batch to batch, in the same runs of windows.
//
// Grid windows of which one holds no point are set apart before they are
// summed (window_shapes.cpp), which takes every window at once: such a
// table is computed whole and handed over as one batch; so is a table made
// whole beforehand (the added statistics need every window).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "common/records.h"
#include "stats/window_index_order.h"
#include "stats/window_stats.h"

namespace kelvaron {

class WindowBatches {
 public:
  // Windows a batch holds: a multiple of the runs the sums go in.
  static constexpr std::size_t kBatch = 8192;

  // The windows of `shape` over `series` for tseg, into `table`; a shaped
  // series that check_window_shape accepts.  The series and the table must
  // outlive the batches.  Forward windows at every point leave table.first
  // empty (window k starts at point k).
  WindowBatches(float tseg, const WindowShape& shape, const SeriesStore& series, WindowTable& table);
  // The `windows` windows of a table computed whole: one batch.
  explicit WindowBatches(std::size_t windows);
  ~WindowBatches();
  WindowBatches(const WindowBatches&) = delete;
  WindowBatches& operator=(const WindowBatches&) = delete;

  std::size_t windows() const { return nwin_; }
  // True when the statistics come a batch at a time (not whole).
  bool streamed() const { return table_ != nullptr; }
  // True when every window fits the ring of running sums (stats/
  // window_ring.h): its statistics then cost the same whatever the window,
  // so that one more pass over them is cheap beside the rows'.
  bool short_windows() const;

  // Called with each batch next() gives, after its statistics are in: its
  // first window's number, its size, and its columns (window base + i at
  // i).  With the variances deferred (below) next() does not call it: the
  // caller does, once the batch is complete, perhaps on another thread and
  // out of order.
  std::function<void(std::size_t base, std::size_t size, const float* tmean, const float* xmean, const float* var)>
      on_batch;

  // From the next batch on, the windows whose variance needs the index
  // order's pass go into `sink` (cleared by each next()) and their var is
  // left for the caller to sum (window_detail::held_variances); a window of
  // fewer points than its shape keeps (NaN statistics) never goes there.
  // Streamed batches only.
  void defer_variances(std::vector<window_detail::HeldVariance>* sink);
  // The series' values, which held_variances sums (nullptr when the table
  // is whole).
  const float* values() const { return table_ != nullptr ? series_->x.data() : nullptr; }

  // From the first batch again, as if none had been given.
  void rewind();

  // Whether test(batch, size) holds for some batch of the windows: each
  // batch in a table of its own (windows 0 .. size-1, their np, first and
  // statistics, the points' indices those of the series), on up to
  // `threads` threads side by side, each on a stretch of the windows with
  // sums of its own (the same bits); the batches in no given order, and
  // the others may stop once one holds.  For a look at every window before
  // the rows are written; the batches of next() are left as they were.
  // Streamed batches only: false when the table is whole.
  bool any_batch(unsigned threads, const std::function<bool(const WindowTable&, std::size_t)>& test) const;
  // The statistics of the next batch, windows table.base .. table.base +
  // size - 1; returns the size, 0 once every window has been given.
  std::size_t next();

 private:
  const SeriesStore* series_ = nullptr;
  WindowTable* table_ = nullptr;  // null: one batch, the table whole
  std::unique_ptr<window_detail::Slider> slider_;
  std::vector<window_detail::HeldVariance>* held_ = nullptr;
  WindowPaths paths_;
  std::int32_t least_ = 1;   // fewer points: NaN statistics
  std::size_t longest_ = 0;  // points of the longest window
  std::size_t nwin_ = 0;
  std::size_t done_ = 0;
};

}  // namespace kelvaron
