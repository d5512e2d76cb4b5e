// The window table and the added statistics of a series, bit for bit, for
// tests/stats/extras_reference.py and student_t_mpmath.py.
//
//   extras_probe TSEG STATS QUANTILES VARIANCE ALPHA < pairs
//     pairs: "t x" per line as C99 hexadecimal floats (single values);
//     STATS a comma-separated list ("" for none), QUANTILES the same;
//     writes per window: np, then tmean, xmean, var and each added column
//     as the eight hexadecimal digits of its bits.
//   extras_probe --t-quantile < "q nu" lines: writes t with P(T > t) = q.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/records.h"
#include "probability/student_t.h"
#include "stats/window_extras.h"
#include "stats/window_stats.h"

namespace {

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < s.size()) {
    std::size_t to = s.find(',', from);
    if (to == std::string::npos) to = s.size();
    out.push_back(s.substr(from, to - from));
    from = to + 1;
  }
  return out;
}

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvaron;
  if (argc == 2 && std::string(argv[1]) == "--t-quantile") {
    double q = 0.0, nu = 0.0;
    while (std::scanf("%lf %lf", &q, &nu) == 2) std::printf("%.17g\n", student_t_quantile(q, nu));
    return 0;
  }
  if (argc != 6) {
    std::fprintf(stderr, "usage: extras_probe TSEG STATS QUANTILES VARIANCE ALPHA < pairs\n");
    return 2;
  }
  Cfg cfg;
  const float tseg = std::strtof(argv[1], nullptr);
  cfg.stats = split(argv[2]);
  for (const std::string& p : split(argv[3])) cfg.quantiles.push_back(std::strtof(p.c_str(), nullptr));
  cfg.variance = argv[4];
  cfg.alpha = std::strtof(argv[5], nullptr);
  SeriesStore series;
  float t = 0.0f, x = 0.0f;
  while (std::scanf("%a %a", &t, &x) == 2) {
    series.t.push_back(t);
    series.x.push_back(x);
  }
  series.npts = static_cast<std::int32_t>(series.t.size());
  WindowTable table;
  window_stats(tseg, series, table);
  VarianceExcess excess;
  const ExtraColumns extra = window_extras(cfg, series, table, &excess);
  std::printf("excess %lld %lld\n", static_cast<long long>(excess.windows), static_cast<long long>(excess.first));
  for (std::size_t k = 0; k < static_cast<std::size_t>(table.nwin); ++k) {
    std::printf("%d %08x %08x %08x", table.np[k], bits(table.tmean[k]), bits(table.xmean[k]), bits(table.var[k]));
    for (const ExtraColumn& c : extra) std::printf(" %08x", bits(c.values[k]));
    std::printf("\n");
  }
  return 0;
}
