// The constant-time window statistics against the index order, bit for bit,
// on series generated from the input: a palette of values taken from the
// input (raw bit patterns, or a level with steps of a few ulps, constants,
// single-precision rounding midpoints, subnormals, values near overflow,
// NaNs of several patterns, infinities), times that rise, repeat, fall or
// are NaN, and windows of 1 to 2000 points.  Checked, besides the
// sanitizers: every window's tmean, xmean, var and np have the bits of
// window_stats_index_order, and the path counts add up to the windows; then
// the same for the series in a window shape (stats/window_shapes.h).
//
// The index order costs the sum of the window lengths, so the number of
// windows shrinks as they grow (some 2000 points summed).
//
// Constructed critical windows, which random series do not reach, have a
// target of their own (critical_window_fuzzer.cpp).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "common/records.h"
#include "fuzz_check.h"
#include "stats/window_shapes.h"
#include "stats/window_stats.h"
#include "window_check.h"

namespace {

using namespace kelvaron;
using fuzz::bits;

float step_ulps(float v, int ulps) {
  for (; ulps > 0; --ulps) v = std::nextafter(v, std::numeric_limits<float>::infinity());
  for (; ulps < 0; ++ulps) v = std::nextafter(v, -std::numeric_limits<float>::infinity());
  return v;
}

// One value of the palette.
float palette_value(FuzzedDataProvider& in) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return std::bit_cast<float>(in.ConsumeIntegral<std::uint32_t>());  // any bits, NaNs included
    case 1: {  // a level and its neighbours: mean on or near a rounding midpoint
      const float level = static_cast<float>(in.ConsumeIntegralInRange(-1000000, 1000000)) * 0.001f;
      return step_ulps(level, in.ConsumeIntegralInRange(-2, 2));
    }
    case 2:  // subnormal
      return std::bit_cast<float>(in.ConsumeIntegralInRange<std::uint32_t>(0, 0x7FFFFFu) |
                                  (in.ConsumeBool() ? 0x80000000u : 0u));
    case 3: {  // near overflow
      const float v = std::bit_cast<float>(0x7F7FFFFFu - in.ConsumeIntegralInRange<std::uint32_t>(0, 0xFFFFu));
      return in.ConsumeBool() ? v : -v;
    }
    case 4:
      return in.PickValueInArray({nan, -nan, inf, -inf, std::bit_cast<float>(0x7F800001u),
                                  std::bit_cast<float>(0x7FC00001u), std::bit_cast<float>(0xFFC01234u)});
    case 5:  // ten decades, either sign
      return std::ldexp(static_cast<float>(in.ConsumeIntegralInRange(1, 0xFFFFFF)),
                        in.ConsumeIntegralInRange(-40, 10)) * (in.ConsumeBool() ? 1.0f : -1.0f);
    case 6:
      return in.PickValueInArray({0.0f, -0.0f, 1.0f, 1.0f - 0x1p-24f, -2.0f + 0x1p-23f, 1e8f, 1e12f});
    default:  // an ordinary record's value
      return 3.2f + static_cast<float>(in.ConsumeIntegralInRange(-5000, 5000)) * 1e-4f;
  }
}

void check_shape(float tseg, SeriesStore& s, std::mt19937_64& rng, std::size_t points);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Window length class: 1 to 2000 points.  The series stay short (at most
  // some 300 windows, 2000 points summed in the index order), so that the
  // target runs a thousand inputs a second and more under the sanitizers;
  // the longest windows' forms come from critical_window_fuzzer.cpp.
  const std::size_t points = in.PickValueInArray<std::size_t>({1, 2, 3, 5, 20, 200, 2000});
  const std::size_t windows = std::clamp<std::size_t>(2000 / points, 2, 300);
  const std::size_t n = points + windows + 1;

  std::vector<float> palette;
  for (int c = in.ConsumeIntegralInRange(1, 8); c > 0; --c) palette.push_back(palette_value(in));
  const int special_rate = in.ConsumeIntegralInRange(0, 1000);  // per 10^5 points
  const int time_mode = in.ConsumeIntegralInRange(0, 4);
  float tseg = static_cast<float>(points) - 1.0f;
  if (in.ConsumeIntegralInRange(0, 7) == 0) {
    // Any shorter, negative or NaN window; a longer one would only cost time.
    const float v = palette_value(in);
    if (std::isnan(v) || v < tseg) tseg = v;
  }
  std::mt19937_64 rng(in.ConsumeIntegral<std::uint64_t>());
  // The remaining bytes, if any, pick palette entries for the first points.
  const std::vector<std::uint8_t> picks = in.ConsumeRemainingBytes<std::uint8_t>();

  SeriesStore s;
  s.t.resize(n);
  s.x.resize(n);
  float time = static_cast<float>(rng() % 1000);
  for (std::size_t i = 0; i < n; ++i) {
    switch (time_mode) {
      case 1:  // runs of equal times
        if (rng() % 2) time += 1.0f;
        break;
      case 2:  // falling now and then
        time += rng() % 10 == 0 ? -3.0f : 1.0f;
        break;
      case 3:  // uneven steps
        time += static_cast<float>(rng() % 4) * 0.5f;
        break;
      default:
        time += 1.0f;
        break;
    }
    s.t[i] = time;
    if (time_mode == 4 && rng() % 100000 < static_cast<std::uint64_t>(special_rate)) {
      s.t[i] = std::numeric_limits<float>::quiet_NaN();
    }
    const std::size_t pick = i < picks.size() ? picks[i] : static_cast<std::size_t>(rng());
    s.x[i] = palette[pick % palette.size()];
  }
  s.npts = static_cast<std::int32_t>(n);
  fuzz::check_against_index_order(tseg, s);
  check_shape(tseg, s, rng, points);
  return 0;
}

namespace {

// The same series (its times made to rise where the shape needs it) in a
// shape drawn from the same generator, so that the seeds above keep their
// series: centred, backward or forward windows, at every point or on a
// grid, npmin, ends = 'all'.
void check_shape(float tseg, SeriesStore& s, std::mt19937_64& rng, std::size_t points) {
  const std::size_t n = static_cast<std::size_t>(s.npts);
  WindowShape shape;
  const std::uint64_t r = rng();
  shape.anchor = static_cast<WindowShape::Anchor>(r % 3);
  // Long windows at every point would cost the index order n times their
  // length: those go on a grid at least a quarter of a window apart.
  shape.grid = (r >> 2) % 3 == 0 || points >= 200;
  if (shape.grid) {
    const float least = points >= 200 ? static_cast<float>(points) : 4.0f;
    shape.tstep = std::max(least, tseg) / static_cast<float>(1 + (r >> 4) % 4);
    if (!(shape.tstep > 0.0f) || !std::isfinite(shape.tstep)) shape.tstep = 1.0f;
    shape.tstart_given = (r >> 6) % 2 == 0;
    shape.tstart = s.t[0] - static_cast<float>((r >> 7) % 5);
  }
  shape.npmin = static_cast<std::int32_t>(1 + (r >> 10) % 4);
  shape.to_end = (r >> 12) % 2 == 0;
  if (shape.needs_order()) {
    for (std::size_t i = 0; i < n; ++i) {
      const float before = i == 0 ? 0.0f : s.t[i - 1];
      if (std::isnan(s.t[i]) || (i > 0 && s.t[i] < before)) s.t[i] = before;
    }
  }
  if (check_window_shape(shape, s).kind != ShapeVerdict::ok) return;
  WindowTable shaped_want, shaped_got;
  window_stats_index_order(tseg, shape, s, shaped_want);
  window_stats(tseg, shape, s, shaped_got);
  FUZZ_CHECK(shaped_got.nwin == shaped_want.nwin && shaped_got.np == shaped_want.np, "shaped windows: %d against %d",
             shaped_got.nwin, shaped_want.nwin);
  for (std::size_t k = 0; k < static_cast<std::size_t>(shaped_got.nwin); ++k) {
    FUZZ_CHECK(bits(shaped_got.anchor[k]) == bits(shaped_want.anchor[k]) &&
                   bits(shaped_got.tmean[k]) == bits(shaped_want.tmean[k]) &&
                   bits(shaped_got.xmean[k]) == bits(shaped_want.xmean[k]) &&
                   bits(shaped_got.var[k]) == bits(shaped_want.var[k]),
               "shaped window %zu of %d points (anchor %d, grid %d): %a %a %a, index order %a %a %a", k,
               shaped_got.np[k], static_cast<int>(shape.anchor), static_cast<int>(shape.grid),
               static_cast<double>(shaped_got.tmean[k]), static_cast<double>(shaped_got.xmean[k]),
               static_cast<double>(shaped_got.var[k]), static_cast<double>(shaped_want.tmean[k]),
               static_cast<double>(shaped_want.xmean[k]), static_cast<double>(shaped_want.var[k]));
  }
}

}  // namespace
