// Constructed critical windows (tests/support/critical_windows.h), which
// random series do not reach, against the index order bit for bit: means
// and variances whose index-order error lies near the rounding test's
// bound, and sums of squares just beyond the 64-bit form.  Their windows
// are long (some 2 10^4 to 7 10^4 points), so this target runs tens of
// inputs a second; the random series of window_fuzzer.cpp stay short.
//
// An input may begin with "CRIT" (the seeds do, from the time they shared
// the window target): those four bytes are skipped.
#include <fuzzer/FuzzedDataProvider.h>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= 4 && std::memcmp(data, "CRIT", 4) == 0) {
    data += 4;
    size -= 4;
  }
  FuzzedDataProvider in(data, size);
  fuzz::check_against_index_order(critical::kTseg, critical_series(in));
  return 0;
}
