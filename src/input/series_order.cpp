/*
 * Puts a series in rising time by joining times and values into pairs, stable-sorting them and
 * writing them back over the same store.
 */
#include "input/series_order.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace kelvaron {

void sort_by_time(SeriesStore& series, SeriesNotes& notes) {
  const std::size_t n = static_cast<std::size_t>(series.npts);
  std::vector<std::pair<float, float>> pairs(n);
  for (std::size_t i = 0; i < n; ++i) pairs[i] = {series.t[i], series.x[i]};
  // A strict weak order with NaN above every number.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    // With a bare `<`, NaN would be equivalent to every number, which std::stable_sort does not
    // allow; here times 3, NaN, 1 become 1, 3, NaN.
    if (std::isnan(a.first)) return false;
    return std::isnan(b.first) || a.first < b.first;
  });
  notes.fall_count = 0;
  notes.first_fall_point = -1;
  notes.first_fall_line = 0;
  notes.first_nan_time_point = -1;
  for (std::size_t i = 0; i < n; ++i) {
    series.t[i] = pairs[i].first;
    series.x[i] = pairs[i].second;
    if (std::isnan(series.t[i]) && notes.first_nan_time_point < 0)
      notes.first_nan_time_point = static_cast<std::int64_t>(i);
  }
}

}  // namespace kelvaron
