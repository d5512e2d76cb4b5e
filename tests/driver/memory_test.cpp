// The footprint of a run of 25000 pairs (the most a series once held),
// windows of about 500 points, limits on.  The peak resident memory of the program comes from
// getrusage over this test's children; a forked child starts with this
// test's own pages counted, so the figure is an upper bound.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <cstdio>
#include <iostream>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace kelvaron {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's shadow memory and quarantine come on top.
constexpr long kBoundKiB = 512 * 1024;
#else
// The bound on the peak resident set (docs/performance.md, Memory): 8 MiB.
constexpr long kBoundKiB = 8 * 1024;
#endif

TEST(Memory, LargestSeriesRunsInABoundedFootprint) {
  test::TempDir dir;
  // Steps of 0.50 to 1.50 (mean about 1): windows of tseg = 500 hold
  // between about 450 and 550 points, far below the iteration limit of the
  // quantiles (nu = 749).
  std::string s = "# 25000 pairs\n";
  long hundredths = 0;
  for (int i = 0; i < 25000; ++i) {
    hundredths += 50 + (i * 37) % 101;
    s += std::to_string(hundredths / 100) + "." + std::to_string(hundredths % 100 / 10) +
         std::to_string(hundredths % 10) + " " + std::to_string((i * 7919) % 1000 - 500) + ".25\n";
  }
  dir.write("s.txt", s);
  dir.write("c.cfg", "&cfg\n tseg = 500, fnin = 's.txt', fnout = 'r.res'\n/\n");

  const test::ProcessResult r = test::run_kelvaron({"c.cfg"}, dir.dir());
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  const std::string res = dir.read("r.res");
  std::size_t lines = 0;
  for (char c : res) lines += c == '\n';
  EXPECT_GT(lines, 23u + 24000u);

  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  std::cout << "peak resident memory of the run: " << usage.ru_maxrss << " KiB\n";
  RecordProperty("peak_rss_kib", std::to_string(usage.ru_maxrss));
  EXPECT_LT(usage.ru_maxrss, kBoundKiB);
}

// Memory linear in the series: a million pairs on lines of 26 characters,
// about 20 points a window, stay within 48 bytes a pair and a few MiB.  The
// file is written line by line, so that this test's own pages (counted in
// the child's peak, see above) stay small.  Measured: about 27 MiB, of it
// 8 bytes a pair for the series the reader holds, beside one 1 MiB piece
// of the file.
TEST(Memory, LinearInTheLengthOfTheSeries) {
  test::TempDir dir;
  constexpr long kPairs = 1000000;
  {
    std::ofstream out(dir.path("s.txt"));
    out << "# a million pairs\n";
    char line[64];
    for (long i = 0; i < kPairs; ++i) {
      std::snprintf(line, sizeof line, "%13.4f %11.5f\n", static_cast<double>(i) * 1.0037 + 0.25,
                    static_cast<double>((i * 7919) % 1000) / 250.0);
      out << line;
    }
  }
  dir.write("c.cfg", "&cfg\n tseg = 20, fnin = 's.txt', fnout = 'r.res', varconf = F\n/\n");
  const test::ProcessResult r = test::run_kelvaron({"c.cfg"}, dir.dir());
  ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_EQ(r.out + r.err, "");

  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  std::cout << "peak resident memory for 10^6 pairs: " << usage.ru_maxrss << " KiB\n";
  RecordProperty("peak_rss_kib_1e6", std::to_string(usage.ru_maxrss));
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(usage.ru_maxrss, (48 * kPairs) / 1024 + 8 * 1024);
#endif
}

}  // namespace
}  // namespace kelvaron
