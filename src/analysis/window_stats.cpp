#include "analysis/window_stats.h"

#include <cstddef>

#include "other/fp_model.h"

namespace kelvaron {

void window_stats(float tseg, const SeriesStore& series, WindowTable& table) {
  table.tmean.clear();
  table.xmean.clear();
  table.var.clear();
  table.np.clear();
  table.nwin = 0;
  const std::size_t n = static_cast<std::size_t>(series.npts);
  if (n < 2) return;
  const float* t = series.t.data();
  const float* x = series.x.data();
  const double limit = wide(tseg);
  for (std::size_t k = 0;; ++k) {
    const double t0 = wide(t[k]);
    std::size_t j = k + 1;
    // Written as !(d > limit) so that a NaN difference keeps the point.
    while (j < n - 1 && !(sub(wide(t[j]), t0) > limit)) ++j;
    if (j == n - 1) break;  // the probe reached the last point: the scan ends
    const std::size_t m = j - k;
    const double dm = static_cast<double>(m);
    double st = 0.0;
    double sx = 0.0;
    for (std::size_t i = k; i < j; ++i) {
      st = add(st, wide(t[i]));
      sx = add(sx, wide(x[i]));
    }
    const float xm = single(div(sx, dm));
    double ss = 0.0;
    for (std::size_t i = k; i < j; ++i) {
      const double d = sub(wide(x[i]), wide(xm));
      ss = add(ss, mul(d, d));
    }
    table.tmean.push_back(single(div(st, dm)));
    table.xmean.push_back(xm);
    table.var.push_back(single(div(ss, dm - 1.0)));
    table.np.push_back(static_cast<std::int32_t>(m));
  }
  table.nwin = static_cast<std::int32_t>(table.np.size());
}

}  // namespace kelvaron
