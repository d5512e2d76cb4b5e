// Flush-to-zero and denormals-are-zero set by the caller (as a library built
// with -ffast-math does when it is loaded): the window statistics clear both
// for the call, give the bits they give without them, and leave the
// caller's register as it was.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "base/gradual_underflow.h"
#include "common/records.h"
#include "stats/window_stats.h"

namespace kelvaron {
namespace {

// Sets the flush bits for its lifetime, whatever the test's outcome.
struct FlushSet {
  std::uint64_t saved = fp_control();
  FlushSet() { set_fp_control(saved | kFlushBits); }
  ~FlushSet() { set_fp_control(saved); }
};

TEST(GradualUnderflow, ClearsTheFlushBitsForItsLifetimeAndRestoresThem) {
  if (kFlushBits == 0) GTEST_SKIP() << "no flush bits known on this machine";
  const FlushSet flush;
  ASSERT_EQ(fp_control() & kFlushBits, kFlushBits);
  // Under denormals-are-zero the least subnormal reads as zero.
  volatile float tiny = 0x1p-149f;
  EXPECT_EQ(static_cast<double>(tiny) * 1.0, 0.0);
  {
    const GradualUnderflow gradual;
    EXPECT_EQ(fp_control() & kFlushBits, 0u);
    EXPECT_EQ(static_cast<double>(tiny), 0x1p-149);
  }
  EXPECT_EQ(fp_control(), flush.saved | kFlushBits);
}

TEST(GradualUnderflow, WindowStatisticsOfSubnormalValuesUnchanged) {
  if (kFlushBits == 0) GTEST_SKIP() << "no flush bits known on this machine";
  SeriesStore s;
  for (int i = 0; i < 3000; ++i) {
    s.t.push_back(static_cast<float>(i));
    // Subnormal values and normal ones whose squared deviations underflow.
    s.x.push_back(i % 3 == 0 ? std::ldexp(static_cast<float>(1 + i % 97), -149)
                             : std::ldexp(static_cast<float>(1 + i % 89), -126 + i % 5));
  }
  s.npts = static_cast<std::int32_t>(s.t.size());
  WindowTable want, got, got_index;
  window_stats(7.0f, s, want);
  {
    const FlushSet flush;
    window_stats(7.0f, s, got);
    window_stats_index_order(7.0f, s, got_index);
    EXPECT_EQ(fp_control() & kFlushBits, kFlushBits);
  }
  ASSERT_EQ(got.nwin, want.nwin);
  ASSERT_EQ(got_index.nwin, want.nwin);
  for (std::size_t k = 0; k < static_cast<std::size_t>(want.nwin); ++k) {
    const auto b = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    ASSERT_TRUE(b(got.tmean[k]) == b(want.tmean[k]) && b(got.xmean[k]) == b(want.xmean[k]) &&
                b(got.var[k]) == b(want.var[k]) && b(got_index.xmean[k]) == b(want.xmean[k]) &&
                b(got_index.var[k]) == b(want.var[k]))
        << "window " << k;
  }
}

}  // namespace
}  // namespace kelvaron
