// Constructed critical windows (tests/support/critical_windows.h), which
// random series do not reach, against the index order bit for bit: means
// and variances whose index-order error lies near the rounding test's
// bound, and sums of squares just beyond the 64-bit form.  Their windows
// are long (some 2 10^4 to 7 10^4 points), so this target runs tens of
// inputs a second; the random series of window_fuzzer.cpp stay short.
//
// An input may begin with "CRIT" (the seeds do, from the time they shared
// the window target): those four bytes are skipped.  One that begins with
// "WIDE" holds windows at the checks of the general 128-bit variance form
// instead, in a series of their own (their grids do not mix with the
// others').
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/records.h"
#include "support/critical_windows.h"
#include "window_check.h"

namespace {

using namespace kelvaron;

// A series of critical windows from the input.
SeriesStore critical_series(FuzzedDataProvider& in) {
  SeriesStore s;
  float start = 0x1p18f;
  // Fillers of 1 while only sums of squares come, so that their grid is
  // that of their values.
  bool squares_only = true;
  for (int block = in.ConsumeIntegralInRange(1, 3); block > 0; --block) {
    const bool nan_before = in.ConsumeBool();
    switch (in.ConsumeIntegralInRange(0, 2)) {
      case 0: {  // a mean: e_m 14 for the long windows, 15 for the ring's
        squares_only = false;
        const bool ring = in.ConsumeBool();
        const std::uint64_t m = (ring ? 21847u : 65537u) + 2 * in.ConsumeIntegralInRange<std::uint64_t>(0, 5000);
        const float b = critical::critical_b(m, ring ? 15 : 14, ring ? 1 : in.PickValueInArray({1u, 3u}));
        if (b != 0.0f) critical::append_critical(s, b, static_cast<std::size_t>(m), start, nan_before);
        break;
      }
      case 1: {  // a variance, in the general form (e_b 30) or on the grid (29)
        squares_only = false;
        const std::uint64_t m = 20001u + 2 * in.ConsumeIntegralInRange<std::uint64_t>(0, 6000);
        for (const auto& w : critical::critical_variance(m, in.ConsumeBool() ? 30 : 29, 1)) {
          critical::append_critical(s, w.b, static_cast<std::size_t>(m), start, nan_before);
        }
        break;
      }
      default: {  // +-v in turn with SS beyond 2^64
        const std::size_t m = 16386u + 2 * in.ConsumeIntegralInRange<std::size_t>(0, 8000);
        const float v = 0x1p25f - 2.0f * static_cast<float>(in.ConsumeIntegralInRange(1, 32));
        std::vector<float> values(m);
        for (std::size_t i = 0; i < m; ++i) values[i] = i % 2 == 0 ? v : -v;
        critical::append_window(s, values, start, nan_before, squares_only ? 1.0f : critical::kD);
        break;
      }
    }
    start += 0x1p18f;
  }
  critical::finish_series(s, squares_only ? 1.0f : critical::kD);
  return s;
}

// A series of windows just beyond (or within) the checks of the general
// 128-bit form: sums of squares or means' squares, fillers of 1.
SeriesStore wide_series(FuzzedDataProvider& in) {
  SeriesStore s;
  float start = 0x1p18f;
  const bool squares = in.ConsumeBool();
  for (int block = in.ConsumeIntegralInRange(1, 3); block > 0; --block) {
    const bool nan_before = in.ConsumeBool();
    if (squares) {
      const int k = in.ConsumeIntegralInRange(12, 14);
      const int b = in.ConsumeIntegralInRange(46, 51);
      const int n = 2 * in.ConsumeIntegralInRange(1, 3);
      const int ones = 2 * in.ConsumeIntegralInRange(0, 31) + 1;
      critical::append_window(s, critical::squares_window(k, b, n, ones), start, nan_before, 1.0f);
    } else {
      const auto m = in.ConsumeIntegralInRange<std::size_t>(2, 4);
      // v in [2^21, 2^22): 24 bits above 2^-2.
      const auto v = in.ConsumeIntegralInRange<std::uint32_t>(1u << 23, (1u << 24) - 1);
      critical::append_window(s, critical::mean_square_window(m, std::ldexp(static_cast<float>(v), -2)), start,
                              nan_before, 1.0f);
    }
    start += 0x1p18f;
  }
  critical::finish_series(s, 1.0f);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bool wide = size >= 4 && std::memcmp(data, "WIDE", 4) == 0;
  if (wide || (size >= 4 && std::memcmp(data, "CRIT", 4) == 0)) {
    data += 4;
    size -= 4;
  }
  FuzzedDataProvider in(data, size);
  fuzz::check_against_index_order(critical::kTseg, wide ? wide_series(in) : critical_series(in));
  return 0;
}
