// kelvaron-plot as a user runs it: on every form of result file the program
// writes, it must draw a whole PNG and a well-formed SVG without a word,
// titled with exactly the series name, and no name may run anything.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "gnuplot/gnuplot_support.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace kelvaron {
namespace {

using test::is_complete_png;
using test::ProcessResult;
using test::run_kelvaron;
using test::run_process;
using test::TempDir;
using test::WithGnuplot;

const std::string kPlot = KELVARON_SOURCE_DIR "/src/driver/kelvaron-plot";

ProcessResult run_plot(const std::vector<std::string>& args, const TempDir& dir) {
  return run_process(kPlot, args, dir.dir());
}

// The texts of the SVG's <text> elements, with XML's escapes undone.
std::vector<std::string> svg_texts(const std::string& svg) {
  std::vector<std::string> texts;
  for (std::size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) {
    const std::size_t open_end = svg.find('>', at);
    const std::size_t close = svg.find("</text>", open_end);
    if (open_end == std::string::npos || close == std::string::npos) break;
    std::string raw = svg.substr(open_end + 1, close - open_end - 1);
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      static const std::pair<const char*, char> kEscapes[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
      bool escaped = false;
      for (const auto& [entity, c] : kEscapes) {
        if (raw.compare(i, std::string(entity).size(), entity) == 0) {
          text += c;
          i += std::string(entity).size() - 1;
          escaped = true;
          break;
        }
      }
      if (!escaped) text += raw[i];
    }
    texts.push_back(text);
  }
  return texts;
}

// The XML declaration first, the closing tag last (gnuplot adds line ends).
bool is_whole_svg(const std::string& svg) {
  const std::size_t end = svg.find_last_not_of('\n');
  return svg.rfind("<?xml", 0) == 0 && end != std::string::npos && end >= 5 && svg.compare(end - 5, 6, "</svg>") == 0;
}

// Writes `series` under `name` and its result r.res; returns the program's
// exit status (1 after a numerical stop, which keeps a partial file).
int make_result(const TempDir& dir, const std::string& name, const std::string& series, const std::string& settings) {
  dir.write(name, series);
  std::string literal;
  for (char c : name) literal += c == '\'' ? std::string("''") : std::string(1, c);
  dir.write("c.cfg", "&cfg\n" + settings + ",\nfnin = '" + literal + "',\nfnout = 'r.res'\n/\n");
  return run_kelvaron({"c.cfg"}, dir.dir()).exit_status;
}

// Both pictures of r.res, checked whole, silent and titled `name`.
void expect_pictures(const TempDir& dir, const std::string& name) {
  const ProcessResult png = run_plot({"r.res"}, dir);
  EXPECT_EQ(png.exit_status, 0) << png.err;
  EXPECT_EQ(png.out + png.err, "");
  EXPECT_TRUE(is_complete_png(dir.read("r.png"))) << "r.png: " << dir.read("r.png").size() << " bytes";

  const ProcessResult svg = run_plot({"r.res", "r.svg"}, dir);
  EXPECT_EQ(svg.exit_status, 0) << svg.err;
  EXPECT_EQ(svg.out + svg.err, "");
  const std::string picture = dir.read("r.svg");
  EXPECT_TRUE(is_whole_svg(picture)) << picture.size() << " bytes";
  const std::vector<std::string> texts = svg_texts(picture);
  EXPECT_NE(std::find(texts.begin(), texts.end(), name), texts.end()) << "no title \"" << name << "\"";
}

std::string long_window_series() {
  // Windows of 4, 3 and 2 points, then windows of 750, whose limits need
  // the accurate quantile.
  std::string s = "0 1\n0.5 2\n0.7 4\n";
  for (int i = 0; i < 760; ++i) s += std::to_string(100 + i) + ".0 " + std::to_string(i % 7) + ".0\n";
  return s;
}

struct Form {
  const char* label;
  std::string series;
  const char* settings;
  int status;  // of the program
};

void PrintTo(const Form& f, std::ostream* os) { *os << f.label; }

const char* const kMixed = "# mixed\n1.0 2.0\n2.0 4.0\n3.0 8.0\n3.5 6.0\n10.0 1.0\n11.0 1.0\n12.0 1.0\n";

const Form kForms[] = {
    // Limits, the fill value and -NaN in one file; then the same without limits.
    {"limits", kMixed, "tseg = 2.5", 0},
    {"no_limits", kMixed, "tseg = 2.5, varconf = F", 0},
    // One-point windows only: every variance -NaN, every limit the fill value.
    {"one_point_windows", "0 1.5\n10 2.5\n20 3.5\n30 4.5\n40 5.5\n", "tseg = 1", 0},
    {"no_rows", "1 1\n2 2\n3 3\n", "tseg = 1", 0},
    {"no_rows_no_limits", "1 1\n2 2\n3 3\n", "tseg = 1, varconf = F", 0},
    // NaN and Inf among the values: NaN in every column of some rows.
    {"nan_values", "1 NaN\n2 2\n3 3\n4 4\n5 5\n6 6\n7 7\n8 8\n", "tseg = 2.5", 0},
    {"inf_values", "1 Inf\n2 2\n3 3\n4 -Inf\n5 5\n6 6\n7 7\n8 8\n", "tseg = 2.5", 0},
    // A constant series: the mean spans no height, the variance is zero.
    {"constant", "1 2\n2 2\n3 2\n4 2\n5 2\n6 2\n", "tseg = 2.5", 0},
    // One window only: the points span no width.
    {"one_window", "1 2\n2 3\n3 5\n9 1\n", "tseg = 2.5", 0},
    // Windows of 750 points and more, which once stopped the run at the
    // quantile's iteration limit after three rows.
    {"windows_past_the_iteration_limit", long_window_series(), "tseg = 749.5", 0},
};

class KelvaronPlot : public WithGnuplot, public ::testing::WithParamInterface<Form> {};

TEST_P(KelvaronPlot, DrawsEveryFormOfResult) {
  const Form& f = GetParam();
  TempDir dir;
  ASSERT_EQ(make_result(dir, "s.txt", f.series, f.settings), f.status);
  expect_pictures(dir, "s.txt");
}

INSTANTIATE_TEST_SUITE_P(Forms, KelvaronPlot, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& param_info) { return std::string(param_info.param.label); });

using KelvaronPlotTitle = WithGnuplot;

// Names that would run a command, expand a macro or end a string if the
// title were ever built as gnuplot code (or as shell words): each must come
// out as the title, letter for letter, and nothing may run.
TEST_F(KelvaronPlotTitle, IsTheSeriesNameAndRunsNothing) {
  const std::vector<std::string> names = {
      "it's core 7.txt",
      "'q'",
      "a\"b`touch tampered`c.txt",
      "x$(touch tampered);y",
      "@ARG1 @ARG3.txt",
      "'.system(\"touch tampered\").'",
      "\".system('touch tampered').\"",
      "back\\slash\\n; rm r.res",
      " <&> {y}_^z",
      "-e",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TempDir dir;
    ASSERT_EQ(make_result(dir, name, kMixed, "tseg = 2.5"), 0);
    expect_pictures(dir, name);
    EXPECT_FALSE(dir.exists("tampered"));
    EXPECT_TRUE(dir.exists("r.res"));
  }
}

// A table's header names the axes, as plain strings too.
TEST_F(KelvaronPlotTitle, AxesAreTheTablesColumns) {
  TempDir dir;
  const std::string value = "d18O `touch tampered` @ARG1 \\n";
  ASSERT_EQ(make_result(dir, "s.csv", "age [yr BP]," + value + "\n1,2\n2,3\n3,5\n4,4\n5,6\n6,5\n",
                        "tseg = 2.5, format = 'csv'"),
            0);
  expect_pictures(dir, "s.csv");
  const std::vector<std::string> texts = svg_texts(dir.read("r.svg"));
  for (const std::string& label : {std::string("age [yr BP]"), "Mean of " + value}) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), label), texts.end()) << "no label \"" << label << "\"";
  }
  EXPECT_FALSE(dir.exists("tampered"));
}

using KelvaronPlotUse = WithGnuplot;

TEST_F(KelvaronPlotUse, NamesThePictureAfterTheResult) {
  TempDir dir;
  ASSERT_EQ(make_result(dir, "s.txt", kMixed, "tseg = 2.5"), 0);
  ASSERT_EQ(mkdir(dir.path("run.v2").c_str(), 0755), 0);
  dir.write("run.v2/result", dir.read("r.res"));
  dir.write("run.v2/core.1.res", dir.read("r.res"));
  // Names a tool might take for an option or an assignment.
  dir.write("-x.res", dir.read("r.res"));
  dir.write("a=b.res", dir.read("r.res"));
  for (const char* result : {"run.v2/result", "run.v2/core.1.res", "-x.res", "a=b.res"}) {
    const ProcessResult r = run_plot({result}, dir);
    EXPECT_EQ(r.exit_status, 0) << result << ": " << r.err;
  }
  EXPECT_EQ(dir.listing(), "-x.png\n-x.res\na=b.png\na=b.res\nc.cfg\nr.res\nrun.v2\ns.txt\n");
  EXPECT_TRUE(is_complete_png(dir.read("run.v2/result.png")));
  EXPECT_TRUE(is_complete_png(dir.read("run.v2/core.1.png")));
  EXPECT_TRUE(is_complete_png(dir.read("a=b.png")));
}

TEST_F(KelvaronPlotUse, RefusesWhatItCannotDraw) {
  TempDir dir;
  ASSERT_EQ(make_result(dir, "s.txt", kMixed, "tseg = 2.5"), 0);
  dir.write("r.png", dir.read("r.res"));  // a result that would be its own picture
  const std::string usage_start = "Usage: kelvaron-plot RESULT [OUTPUT]\n";
  struct Refusal {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Refusal> refusals = {
      {{"r.res", "r.pdf"}, "kelvaron-plot: r.pdf: the picture's name must end in .png or .svg\n"},
      {{"missing.res"}, "kelvaron-plot: missing.res: no such result file\n"},
      {{"s.txt", "s.png"}, "kelvaron-plot: s.txt is not a kelvaron result file\n"},
      {{"c.cfg", "c.png"}, "kelvaron-plot: c.cfg is not a kelvaron result file\n"},
      {{"r.png"}, "kelvaron-plot: r.png is the result file itself; it is not overwritten\n"},
      {{"r.res", "r.png", "x"}, ""},
      {{}, ""},
  };
  for (const Refusal& r : refusals) {
    const ProcessResult p = run_plot(r.args, dir);
    EXPECT_EQ(p.exit_status, 1) << p.err;
    EXPECT_EQ(p.out, "");
    if (r.err.empty()) {
      EXPECT_EQ(p.err.rfind(usage_start, 0), 0u) << p.err;
    } else {
      EXPECT_EQ(p.err, r.err);
    }
  }
  EXPECT_EQ(dir.listing(), "c.cfg\nr.png\nr.res\ns.txt\n");
  EXPECT_EQ(dir.read("r.png"), dir.read("r.res"));

  const ProcessResult help = run_plot({"--help"}, dir);
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out.rfind(usage_start, 0), 0u);
  EXPECT_EQ(help.err, "");
}

}  // namespace
}  // namespace kelvaron
