// The golden runs: the program as a user runs it, a process on real files
// in a folder of its own, its result compared byte for byte, its console
// silent.  Refusals and stops are the fault table's (fault_test.cpp).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace kelvaron {
namespace {

using test::ProcessResult;
using test::run_kelvaron;
using test::TempDir;

const char* const kHeaderWithLimits =
    "# KELVARON 1.2.1\n#\n# Input:\n# ------\n# File = s.txt\n# TSeg =  2.50000000\n"
    "# alpha =  5.00000007E-02\n#\n# Result Columns:\n# ---------------\n"
    "#  1:  Time = Time or age\n#  2:  Mean = Time-dependent mean\n"
    "#  3:   Var = Time-dependent variance\n#  4:    Np = Number of points in window\n"
    "#  5: VarLo = Lower confidence level for variance\n#  6: VarHi = Upper confidence level for variance\n"
    "#\nset title 's.txt'\nset xlabel 'Age'\nset ylabel 'Mean'\n#\nplot '-' u 1:2\n"
    "#  Time           Mean          Var          Np     VarLo         VarHi\n";

using test::config;
const std::string& kSeries = test::kSevenPointSeries;

TEST(Run, WritesTheResultWithLimitsAndStaysSilent) {
  TempDir dir;
  dir.write("s.txt", kSeries);
  dir.write("c.cfg", config("tseg = 2.5, fnin = 's.txt', fnout = 'r.res'"));
  const ProcessResult r = run_kelvaron({"c.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // Windows: points 1-4 (times 1..3.5 within 2.5 of 1), 2-4, 3-4, 4 alone
  // (a gap); the scan ends when the probe of window 5 reaches the last
  // point.  Limits: nu var / quantile, e.g. 20 / 0.2158 and 20 / 9.348 for
  // the first window (chi-square quantiles of 3 degrees of freedom).
  EXPECT_EQ(dir.read("r.res"), std::string(kHeaderWithLimits) +
                                   "0.237500E+01  0.500000E+01  0.666667E+01      4  0.213941E+01  0.926854E+02\n"
                                   "0.283333E+01  0.600000E+01  0.400000E+01      3  0.108432E+01  0.157985E+03\n"
                                   "0.325000E+01  0.700000E+01  0.200000E+01      2  -.999990E+05  -.999990E+05\n"
                                   "0.350000E+01  0.600000E+01  -NaN              1  -.999990E+05  -.999990E+05\n");
  EXPECT_EQ(dir.listing(), "c.cfg\nr.res\ns.txt\n");
}

TEST(Run, ShapedWindowsEndInTheirAnchor) {
  TempDir dir;
  dir.write("s.txt", kSeries);
  dir.write("c.cfg", config("tseg = 2.5, fnin = 's.txt', fnout = 'r.res', anchor = 'centred', tstep = 2,\n"
                            "npmin = 3, ends = 'all'"));
  const ProcessResult r = run_kelvaron({"c.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  std::string header = kHeaderWithLimits;
  header.replace(header.find("#\nset title"), 0, "#  7: Anchor = Anchor time of window\n");
  header.replace(header.size() - 1, 0, "        Anchor");
  // Anchors 1, 3, ..., 11 (13 is past the last time), each taking the
  // points within 1.25: 1 and 2; 2, 3 and 3.5; none at 5 and 7; 10 alone;
  // 10, 11 and 12.  Fewer than 3 points: NaN statistics, no limits.
  EXPECT_EQ(dir.read("r.res"),
            header +
                "-NaN          -NaN          -NaN              2  -.999990E+05  -.999990E+05  0.100000E+01\n"
                "0.283333E+01  0.600000E+01  0.400000E+01      3  0.108432E+01  0.157985E+03  0.300000E+01\n"
                "-NaN          -NaN          -NaN              0  -.999990E+05  -.999990E+05  0.500000E+01\n"
                "-NaN          -NaN          -NaN              0  -.999990E+05  -.999990E+05  0.700000E+01\n"
                "-NaN          -NaN          -NaN              1  -.999990E+05  -.999990E+05  0.900000E+01\n"
                "0.110000E+02  0.100000E+01  0.000000E+00      3  0.000000E+00  0.000000E+00  0.110000E+02\n");
}

// The Anchor column comes with the keys: a shaped run that gives no window
// (tseg longer than the record, a grid past it) still names it, in either
// form.
TEST(Run, ShapedRunWithoutWindowsNamesTheAnchorColumn) {
  TempDir dir;
  dir.write("s.txt", kSeries);
  std::string header = kHeaderWithLimits;
  header.replace(header.find("2.50000000"), 10, "100.000000");
  header.replace(header.find("#\nset title"), 0, "#  7: Anchor = Anchor time of window\n");
  header.replace(header.size() - 1, 0, "        Anchor");
  const struct {
    const char* keys;
    std::string result;
  } cases[] = {
      {"tstep = 1, tstart = 50, ends = 'all'", header},  // no anchor at all
      {"npmin = 2", header},
      {"anchor = 'centred', outformat = 'csv'", "Time,Mean,Var,Np,VarLo,VarHi,Anchor\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    dir.write("c.cfg", config(std::string("tseg = 100, fnin = 's.txt', fnout = 'r.res', ") + c.keys));
    const ProcessResult r = run_kelvaron({"c.cfg"}, dir.dir());
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(dir.read("r.res"), c.result);
  }
}

// The added statistics on the same windows: each from its own first point
// (2, 3 and 3.5: values 4, 8, 6, so Min 4, Median 6, and AR1 (-2 * 2 + 2 *
// 0) / 8; 10, 11 and 12: constant, AR1 NaN), the default NaN below npmin.
TEST(Run, ShapedWindowsTakeTheAddedStatistics) {
  TempDir dir;
  dir.write("s.txt", kSeries);
  dir.write("c.cfg", config("tseg = 2.5, fnin = 's.txt', fnout = 'r.res', anchor = 'centred', tstep = 2,\n"
                            "npmin = 3, ends = 'all', stats = 'min', 'median', 'ar1'"));
  const ProcessResult r = run_kelvaron({"c.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  const std::string result = dir.read("r.res");
  const std::size_t rows = result.find("\n-NaN");
  ASSERT_NE(rows, std::string::npos);
  EXPECT_NE(result.find("#  8:   Min = Least value in window\n#  9: Median = Median of the values in window\n"
                        "# 10:   AR1 = Lag-1 autocorrelation of the values\n"),
            std::string::npos);
  EXPECT_EQ(result.substr(rows + 1),
            "-NaN          -NaN          -NaN              2  -.999990E+05  -.999990E+05  0.100000E+01  -NaN        "
            "  -NaN          -NaN        \n"
            "0.283333E+01  0.600000E+01  0.400000E+01      3  0.108432E+01  0.157985E+03  0.300000E+01  0.400000E+01"
            "  0.600000E+01  -.500000E+00\n"
            "-NaN          -NaN          -NaN              0  -.999990E+05  -.999990E+05  0.500000E+01  -NaN        "
            "  -NaN          -NaN        \n"
            "-NaN          -NaN          -NaN              0  -.999990E+05  -.999990E+05  0.700000E+01  -NaN        "
            "  -NaN          -NaN        \n"
            "-NaN          -NaN          -NaN              1  -.999990E+05  -.999990E+05  0.900000E+01  -NaN        "
            "  -NaN          -NaN        \n"
            "0.110000E+02  0.100000E+01  0.000000E+00      3  0.000000E+00  0.000000E+00  0.110000E+02  0.100000E+01"
            "  0.100000E+01  -NaN        \n");
}

TEST(Run, ShapedWindowsRefuseTimesThatFall) {
  TempDir dir;
  dir.write("s.txt", "1 1\n3 2\n2 3\nnan 4\n");
  for (const char* anchor : {"centred", "backward"}) {
    dir.write("c.cfg", config(std::string("tseg = 2.5, fnin = 's.txt', fnout = 'r.res', anchor = '") + anchor + "'"));
    const ProcessResult r = run_kelvaron({"c.cfg"}, dir.dir());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, std::string("s.txt:3: the times fall here (point 3): ") + anchor +
                         " windows need times that rise (ages from young to old, no NaN); sort the series first\n");
    EXPECT_EQ(dir.listing(), "c.cfg\ns.txt\n");
  }
  dir.write("s.txt", "1 1\n2 2\nnan 3\n4 4\n");
  dir.write("c.cfg", config("tseg = 2.5, fnin = 's.txt', fnout = 'r.res', tstep = 1"));
  const ProcessResult r = run_kelvaron({"c.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "s.txt:3: the time of point 3 is NaN: grid anchors need times that rise (ages from young to "
            "old, no NaN); sort the series first\n");
}

TEST(Run, WritesTheResultWithoutLimits) {
  TempDir dir;
  dir.write("s.txt", kSeries);
  dir.write("c.cfg", config("tseg = 2.5, fnin = 's.txt', fnout = 'r.res', varconf = F, alpha = 7"));
  const ProcessResult r = run_kelvaron({"c.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0);
  const std::string res = dir.read("r.res");
  EXPECT_EQ(res.find("alpha"), std::string::npos);
  EXPECT_NE(res.find("#  Time           Mean          Var          Np\n"
                     "0.237500E+01  0.500000E+01  0.666667E+01      4\n"),
            std::string::npos);
  EXPECT_EQ(res.substr(res.size() - 48), "0.350000E+01  0.600000E+01  -NaN              1\n");
}

TEST(Run, ReproducesTheShippedExample) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.path("examples").c_str(), 0755), 0);
  const std::string src = KELVARON_SOURCE_DIR;
  dir.write("examples/core7.txt", test::read_file(src + "/examples/core7.txt"));
  dir.write("examples/core7.cfg", test::read_file(src + "/examples/core7.cfg"));
  const ProcessResult r = run_kelvaron({"examples/core7.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(dir.read("examples/core7.res"), test::read_file(src + "/examples/core7.res"));
}

TEST(Run, FewerThanTwoPointsGiveTheHeaderAndNoRows) {
  TempDir dir;
  dir.write("one.txt", "# one point\n1.0 2.0\n");
  dir.write("c.cfg", config("tseg = 2.5, fnin = 'one.txt', fnout = 'r.res'"));
  const ProcessResult r = run_kelvaron({"c.cfg"}, dir.dir());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "kelvaron: warning: one.txt holds 1 pair: a window starts at a point and needs two more after it, so no "
            "window can be formed\n");
  const std::string res = dir.read("r.res");
  EXPECT_EQ(res.substr(res.size() - 72), "#  Time           Mean          Var          Np     VarLo         VarHi\n");
}

// The configuration path is the argument whole, and fnin and fnout the
// configuration's names whole, however long and with blanks anywhere.
TEST(Run, LongNamesAndNamesWithBlanksAreUsedWhole) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.path("ice cores").c_str(), 0755), 0);
  const std::string series = "ice cores/" + std::string(70, 's') + " core 7.txt";
  const std::string result = "ice cores/" + std::string(70, 'r') + " core 7.res";
  dir.write(series, kSeries);
  const std::string body = config("tseg = 2.5, fnin = '" + series + "', fnout = '" + result + "'");
  const std::string long_cfg(41, 'c');
  // The first 40 characters name a file too: it must not be read instead.
  dir.write(long_cfg.substr(0, 40), config("tseg = 2.5, fnin = '" + series + "', fnout = 'wrong.res'"));
  // The last one absolute, far beyond the 80 characters of a command line.
  const std::vector<std::string> paths = {long_cfg, "my run.cfg", " leading blank.cfg", "ice cores/run.cfg",
                                          "ice cores/" + std::string(200, 'p') + ".cfg"};
  for (const std::string& name : paths) {
    const std::string path = name == paths.back() ? dir.path(name) : name;
    SCOPED_TRACE(path);
    dir.write(name, body);
    const ProcessResult r = run_kelvaron({path}, dir.dir());
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    const std::string res = dir.read(result);
    EXPECT_NE(res.find("\n# File = " + series + "\n"), std::string::npos);
    EXPECT_NE(res.find("\nset title '" + series + "'\n"), std::string::npos);
    EXPECT_NE(res.find("      4  0.213941E+01  0.926854E+02\n"), std::string::npos);
    ASSERT_EQ(unlink(dir.path(result).c_str()), 0);
  }
  EXPECT_FALSE(dir.exists("wrong.res"));
}

}  // namespace
}  // namespace kelvaron
