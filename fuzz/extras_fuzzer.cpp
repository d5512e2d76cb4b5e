// The added statistics (stats/window_extras.h) on short series generated
// from the input: values from a small palette (any bits, NaNs and
// infinities, ties, signed zeros, a large level against a small spread,
// subnormals, values near overflow), rising times with repeats and gaps,
// windows of every shape (stats/window_shapes.h), npmin, random
// probabilities and either variance.  Checked, besides the sanitizers:
//   - a window below npmin, or empty, has the default NaN in every column;
//   - every other window's columns (and with variance = 'exact' its Var)
//     have the bits of a plain run whose first window holds its points;
//   - in that window: Min and Max are its least and greatest value, each
//     quantile lies between its two order statistics (is one where h is
//     whole), the quantiles do not fall as p rises, |AR1| <= 1, VarX >= 0,
//     and a window holding a NaN has a NaN in every column (but the fill
//     value of the mean's limits for one point).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/fp_model.h"
#include "common/records.h"
#include "fuzz_check.h"
#include "stats/window_extras.h"
#include "stats/window_shapes.h"
#include "stats/window_stats.h"

namespace {

using namespace kelvaron;

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

float palette_value(FuzzedDataProvider& in) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0: return std::bit_cast<float>(in.ConsumeIntegral<std::uint32_t>());
    case 1: return 1e8f + 8.0f * static_cast<float>(in.ConsumeIntegralInRange(0, 3));
    case 2: return std::bit_cast<float>(in.ConsumeIntegralInRange<std::uint32_t>(0, 0x7FFFFFu));
    case 3:
      return (in.ConsumeBool() ? 1.0f : -1.0f) * std::bit_cast<float>(0x7F7FFFFFu - in.ConsumeIntegral<std::uint8_t>());
    case 4: return in.PickValueInArray({nan, -nan, inf, -inf, 0.0f, -0.0f});
    case 5:
      return std::ldexp(static_cast<float>(in.ConsumeIntegralInRange(-4096, 4096)),
                        in.ConsumeIntegralInRange(-149, 100));
    default: return static_cast<float>(in.ConsumeIntegralInRange(-50, 50)) * 0.25f;
  }
}

// Orders as window_extras.h says: -0 before +0.
bool before(float a, float b) { return a < b || (a == b && std::signbit(a) && !std::signbit(b)); }

// The first window of a plain run over `values` (two points far later end
// the scan after it).
ExtraColumns plain_window(const std::vector<float>& values, const Cfg& cfg, WindowTable& table) {
  SeriesStore s;
  for (std::size_t i = 0; i < values.size(); ++i) {
    s.t.push_back(static_cast<float>(i));
    s.x.push_back(values[i]);
  }
  for (float t : {1e6f, 1e6f + 1.0f}) {
    s.t.push_back(t);
    s.x.push_back(0.0f);
  }
  s.npts = static_cast<std::int32_t>(s.t.size());
  window_stats(1e5f, s, table);
  Cfg plain = cfg;
  plain.npmin = 1.0f;
  return window_extras(plain, s, table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<float> palette;
  for (int c = in.ConsumeIntegralInRange(1, 6); c > 0; --c) palette.push_back(palette_value(in));
  const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(3, 160);
  const float tseg = static_cast<float>(in.ConsumeIntegralInRange(0, 40)) * 0.5f;
  WindowShape shape;
  shape.anchor = static_cast<WindowShape::Anchor>(in.ConsumeIntegralInRange(0, 2));
  shape.grid = in.ConsumeBool();
  shape.tstep = static_cast<float>(in.ConsumeIntegralInRange(1, 40)) * 0.25f;
  shape.tstart_given = in.ConsumeBool();
  shape.tstart = static_cast<float>(in.ConsumeIntegralInRange(-10, 10));
  shape.npmin = in.ConsumeIntegralInRange(1, 5);
  shape.to_end = in.ConsumeBool();
  if (!shape.grid) shape.tstep = 0.0f;
  Cfg cfg;
  cfg.stats = {"sd", "min", "max", "median", "quantiles", "meanci", "ar1", "varx"};
  cfg.quantiles = {0.0f, 1.0f};
  for (int c = in.ConsumeIntegralInRange(0, 3); c > 0; --c)
    cfg.quantiles.push_back(static_cast<float>(in.ConsumeIntegralInRange(0, 1 << 20)) * 0x1p-20f);
  std::sort(cfg.quantiles.begin(), cfg.quantiles.end());
  cfg.variance = in.ConsumeBool() ? "exact" : "single";
  cfg.npmin = static_cast<float>(shape.npmin);
  std::mt19937_64 rng(in.ConsumeIntegral<std::uint64_t>());

  SeriesStore s;
  float time = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    time += static_cast<float>(rng() % 5 == 0 ? 0 : rng() % 40 == 0 ? 30 : 1 + rng() % 2) * 0.5f;
    s.t.push_back(time);
    s.x.push_back(palette[rng() % palette.size()]);
  }
  s.npts = static_cast<std::int32_t>(n);
  if (check_window_shape(shape, s).kind != ShapeVerdict::ok) return 0;
  WindowTable table;
  window_stats(tseg, shape, s, table);
  VarianceExcess excess;
  const ExtraColumns columns = window_extras(cfg, s, table, &excess);
  const std::uint32_t nan_bits = bits(single(default_nan()));
  const std::size_t quantiles_at = 4;  // after SD, Min, Max, Median
  for (std::size_t k = 0; k < static_cast<std::size_t>(table.nwin); ++k) {
    const auto m = static_cast<std::size_t>(table.np[k]);
    if (table.np[k] < shape.npmin || m == 0) {
      for (const ExtraColumn& c : columns)
        FUZZ_CHECK(bits(c.values[k]) == nan_bits, "window %zu of %zu points: %s %a", k, m, c.name.c_str(),
                   static_cast<double>(c.values[k]));
      continue;
    }
    const auto from = s.x.begin() + table.first[k];
    const std::vector<float> values(from, from + static_cast<std::ptrdiff_t>(m));
    WindowTable plain_table;
    const ExtraColumns plain = plain_window(values, cfg, plain_table);
    FUZZ_CHECK(bits(table.var[k]) == bits(plain_table.var[0]), "window %zu: Var %a, plain %a", k,
               static_cast<double>(table.var[k]), static_cast<double>(plain_table.var[0]));
    for (std::size_t j = 0; j < columns.size(); ++j)
      FUZZ_CHECK(bits(columns[j].values[k]) == bits(plain[j].values[0]), "window %zu: %s %a, plain %a", k,
                 columns[j].name.c_str(), static_cast<double>(columns[j].values[k]),
                 static_cast<double>(plain[j].values[0]));
    const auto column = [&](std::size_t j) { return columns[j].values[k]; };
    if (std::any_of(values.begin(), values.end(), [](float v) { return std::isnan(v); })) {
      // (The mean's limits of one point are the fill value, NaN or not.)
      for (std::size_t j = 0; j < columns.size(); ++j)
        FUZZ_CHECK(std::isnan(column(j)) || (m == 1 && columns[j].name.starts_with("Mean")),
                   "window %zu holds a NaN: %s %a", k, columns[j].name.c_str(), static_cast<double>(column(j)));
      continue;
    }
    std::vector<float> sorted = values;
    std::sort(sorted.begin(), sorted.end(), before);
    FUZZ_CHECK(bits(column(1)) == bits(sorted.front()) && bits(column(2)) == bits(sorted.back()),
               "window %zu: Min %a Max %a", k, static_cast<double>(column(1)), static_cast<double>(column(2)));
    float last = -std::numeric_limits<float>::infinity();
    for (std::size_t q = 0; q < cfg.quantiles.size(); ++q) {
      const float v = column(quantiles_at + q);
      const double h = static_cast<double>(m - 1) * static_cast<double>(cfg.quantiles[q]);
      const auto lo = static_cast<std::size_t>(std::floor(h));
      const float a = sorted[lo], b = sorted[std::min(lo + 1, m - 1)];
      if (std::isnan(v)) {
        FUZZ_CHECK(std::isinf(a) && std::isinf(b) && a != b, "window %zu: quantile %g NaN", k,
                   static_cast<double>(cfg.quantiles[q]));
        continue;
      }
      if (h == std::floor(h)) {
        FUZZ_CHECK(v == a, "window %zu: quantile at whole h %g is %a, not %a", k, h, static_cast<double>(v),
                   static_cast<double>(a));
      }
      FUZZ_CHECK(a <= v && v <= b, "window %zu: quantile %g = %a outside %a .. %a", k,
                 static_cast<double>(cfg.quantiles[q]), static_cast<double>(v), static_cast<double>(a),
                 static_cast<double>(b));
      FUZZ_CHECK(!(v < last), "window %zu: quantiles fall at p %g", k, static_cast<double>(cfg.quantiles[q]));
      last = v;
    }
    const float ar1 = column(columns.size() - 2), varx = column(columns.size() - 1);
    FUZZ_CHECK(std::isnan(ar1) || std::fabs(ar1) <= 1.0f, "window %zu: AR1 %a", k, static_cast<double>(ar1));
    FUZZ_CHECK(std::isnan(varx) || varx >= 0.0f, "window %zu: VarX %a", k, static_cast<double>(varx));
  }
  return 0;
}
