// The statistics a run adds per window (the key stats, common/extra_stats.h)
// and the variance about the exact mean.
//
// Each is the correctly rounded single of its exact definition over the
// window's values x(0) .. x(m-1), except the mean's limits, which rest on
// a quantile:
//   SD      single(sqrt(Var)) of the Var column as written (one rounding:
//           the double square root of a single rounds to single correctly);
//   Min/Max the least and greatest value;
//   Median, Q<p>  the values sorted, linearly interpolated at h = (m - 1) p
//           (type 7): x(floor h) + (h - floor h) (x(floor h + 1) - x(floor h)),
//           x(h) where h is whole; the median is p = 0.5;
//   MeanLo/MeanHi  Mean -+ t(1 - alpha/2, m - 1) SD / sqrt(m) in double, in
//           that order, rounded once; -99999.0 for a window of one point;
//   AR1     sum (x_i - mu)(x_i+1 - mu) over the m - 1 neighbours / sum
//           (x_i - mu)^2, mu the exact mean; NaN for m < 3 or a zero sum;
//   VarX    sum (x_i - mu)^2 / (m - 1); NaN (as Var) for one point.
// A window holding a NaN has its Mean's NaN in every added column, and its
// Var's NaN in VarX and AR1; one holding an infinity and no NaN has the
// infinity's order in Min, Max and the quantiles (an interpolation between
// -Inf and Inf is NaN) and its Var's NaN in VarX and AR1.  Zeros are
// ordered -0 before +0.
//
// Costs (window_extras.cpp): the sums of V, V^2 and V_i V_i+1 on the
// series' grid slide exactly in integers (constant cost per window where
// ends advance), each quotient from them by a rounding test or a long
// division; Min and Max from monotone queues (amortised constant where the
// window ends do not fall), or with quantiles from their bitset; the
// quantiles from a bitset over the ranks of the values of a stretch twice
// the longest window, each kept from the window before and moved by the
// points that came and went (O(log w) a window where the ends rise).
#pragma once

#include <cstdint>
#include <string_view>

#include "common/extra_stats.h"
#include "common/records.h"
#include "common/warnings.h"

namespace kelvaron {

// The windows whose Var, about the stored mean, exceeds the variance about
// the exact mean by more than 1 %: their number and the first (0-based).
struct VarianceExcess {
  std::int64_t windows = 0;
  std::int64_t first = -1;
};

// The columns cfg.stats asks for, in its order, for the windows of `table`
// over `series`, each from its first point in table.first (point k when
// that is empty); a window of fewer than cfg.npmin points, or none, has the
// default NaN in every column.  With cfg.variance 'exact' the table's var becomes the
// variance about the exact mean (VarX), from which SD, the mean's limits and
// the variance's limits are then formed.  `excess`, when given, is counted
// with cfg.variance 'single' (and left empty otherwise).
ExtraColumns window_extras(const Cfg& cfg, const SeriesStore& series, WindowTable& table,
                           VarianceExcess* excess = nullptr);

// For a run that streams its rows without added statistics: whether a
// batch of windows (table.base .. table.base + size - 1, stats/
// window_batches.h) holds one whose Var window_extras would look at for
// the excess (none: the batch adds nothing to the count), `max_abs` the
// series' excess_scale.  Where one does, the run takes its windows whole.
double excess_scale(const SeriesStore& series);
bool excess_candidates(const WindowTable& table, std::size_t size, double max_abs);
// The same for windows of np[i] points whose columns are xmean and var.
bool excess_candidates(const std::int32_t* np, const float* xmean, const float* var, std::size_t size, double max_abs);

// The warning on `excess`, naming the first window by its time and row.
void variance_excess_warning(std::string_view file, const WindowTable& table, const VarianceExcess& excess,
                             Warnings& out);
// The same with the first window's time given (a table held a batch at a
// time).
void variance_excess_warning(std::string_view file, float first_time, const VarianceExcess& excess, Warnings& out);

// The header word of the quantile column at p: "Q" and the shortest decimal
// that reads back as p.
std::string quantile_column_name(float p);

}  // namespace kelvaron
