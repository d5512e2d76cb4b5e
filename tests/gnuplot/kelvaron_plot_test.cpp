// kelvaron-plot as a user runs it: on every form of result file the program
// writes, it must draw a whole PNG and a well-formed SVG without a word,
// titled with exactly the series name, and no name may run anything.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "gnuplot/gnuplot_support.h"
#include "support/process.h"
#include "support/splitmix64.h"
#include "support/temp_dir.h"

namespace kelvaron {
namespace {

using test::is_complete_png;
using test::ProcessResult;
using test::run_kelvaron;
using test::run_process;
using test::SplitMix64;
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
    // The added statistics the picture draws, among others, with limits or
    // without, after Anchor; on one-point windows (no band of the mean, no
    // AR1); and where an infinity leaves the median alone.
    {"added_statistics", kMixed,
     "tseg = 2.5, anchor = 'centred', stats = 'sd', 'median', 'quantiles', 'meanci', 'ar1', quantiles = 0.1", 0},
    {"added_statistics_no_limits", kMixed, "tseg = 2.5, varconf = F, stats = 'meanci', 'median', 'ar1'", 0},
    {"added_statistics_one_point_windows", "0 1.5\n10 2.5\n20 3.5\n", "tseg = 1, stats = 'median', 'meanci', 'ar1'", 0},
    {"added_statistics_inf_values", "1 Inf\n2 2\n3 3\n4 -Inf\n5 5\n6 6\n",
     "tseg = 2.5, stats = 'median', 'meanci', 'ar1'", 0},
    {"added_statistics_constant", "1 2\n2 2\n3 2\n4 2\n5 2\n6 2\n", "tseg = 2.5, stats = 'median', 'meanci', 'ar1'", 0},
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

// The output name goes to mv alone, after "--", never to gnuplot (which
// writes a fixed name in its own folder): any name is taken as it is, and a
// folder, or a link to one, is refused instead of getting a picture inside.
TEST_F(KelvaronPlotUse, WritesThePictureUnderItsNameAndNeverIntoAFolder) {
  TempDir dir;
  ASSERT_EQ(make_result(dir, "s.txt", kMixed, "tseg = 2.5"), 0);
  for (const std::string out :
       {"-o.png", "--help.svg", "it's \"q\" `touch tampered`.png", "new\nline $(touch tampered).png"}) {
    SCOPED_TRACE(out);
    const ProcessResult r = run_plot({"r.res", out}, dir);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    const std::string picture = dir.read(out);
    EXPECT_TRUE(out.ends_with(".svg") ? is_whole_svg(picture) : is_complete_png(picture)) << picture.size() << " bytes";
  }
  EXPECT_FALSE(dir.exists("tampered"));

  ASSERT_EQ(mkdir(dir.path("d.png").c_str(), 0755), 0);
  ASSERT_EQ(symlink("d.png", dir.path("l.svg").c_str()), 0);
  for (const std::string out : {"d.png", "l.svg"}) {
    const ProcessResult r = run_plot({"r.res", out}, dir);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kelvaron-plot: " + out + " is a folder; the picture is not written into it\n");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path("d.png")));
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

// The rows a curve draws, as kelvaron-plot hands them to gnuplot: "time
// value..." lines, an empty line where a piece ends.
using Curve = std::vector<std::string>;

// The curves of a result's rows by the same rules: a value that is NaN or
// infinite is missing, and so is a variance or limit that is not positive
// (the fill value among them), and a limit of the mean that is the fill
// value.  The added statistics' curves are empty where the file has not
// their columns.
struct Curves {
  Curve mean, var, band, median, meanband, ar1;
};

Curves curves_of(const std::string& result) {
  Curves c;
  std::map<const Curve*, bool> gap;
  const auto put = [&gap](Curve& curve, bool ok, const std::string& line) {
    if (ok) {
      curve.push_back(line);
      gap[&curve] = false;
    } else if (!gap[&curve]) {
      curve.push_back("");
      gap[&curve] = true;
    }
  };
  const auto present = [](const std::string& v) { return v != "NaN" && v != "-NaN" && v != "Inf" && v != "-Inf"; };
  const auto positive = [&](const std::string& v) {
    return present(v) && v[0] != '-' && std::strtod(v.c_str(), nullptr) > 0;
  };
  const auto filled = [&](const std::string& v) { return present(v) && std::strtod(v.c_str(), nullptr) != -99999.0; };
  std::istringstream in(result.substr(result.find("\n#  Time ") + 1));
  std::string line;
  std::getline(in, line);  // the column heads
  std::map<std::string, std::size_t> column;
  {
    std::istringstream heads(line.substr(1));
    std::size_t at = 0;
    for (std::string name; heads >> name;) column.try_emplace(name, at++);
  }
  const bool limits = column.contains("VarHi");
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> f;
    for (std::string w; words >> w;) f.push_back(w);
    const std::string& t = f[0];
    const auto drawn = [&](Curve& curve, const char* name, const char* second, const auto& test) {
      if (!column.contains(name) || (second != nullptr && !column.contains(second))) return;
      const std::string& a = f[column[name]];
      if (second == nullptr) {
        put(curve, present(t) && test(a), t + " " + a);
      } else {
        const std::string& b = f[column[second]];
        put(curve, present(t) && test(a) && test(b), t + " " + a + " " + b);
      }
    };
    drawn(c.mean, "Mean", nullptr, present);
    drawn(c.var, "Var", nullptr, positive);
    if (limits) drawn(c.band, "VarLo", "VarHi", positive);
    drawn(c.median, "Median", nullptr, present);
    drawn(c.meanband, "MeanLo", "MeanHi", filled);
    drawn(c.ar1, "AR1", nullptr, present);
  }
  return c;
}

Curve read_curve(const std::string& text) {
  Curve c;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) c.push_back(line);
  return c;
}

// The pieces of a curve: its runs of lines between empty ones.
std::vector<Curve> pieces_of(const Curve& c) {
  std::vector<Curve> pieces(1);
  for (const std::string& line : c) {
    if (!line.empty()) {
      pieces.back().push_back(line);
    } else if (!pieces.back().empty()) {
      pieces.emplace_back();
    }
  }
  if (pieces.back().empty()) pieces.pop_back();
  return pieces;
}

std::vector<double> numbers_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  for (std::string f; in >> f;) v.push_back(std::strtod(f.c_str(), nullptr));
  return v;
}

// Per pixel column of `columns` across [t_lo, t_hi]: the least and the
// greatest of each value of the curve's lines.
std::map<long, std::vector<std::pair<double, double>>> extremes_by_column(const Curve& c, double t_lo, double t_hi,
                                                                          int columns) {
  std::map<long, std::vector<std::pair<double, double>>> by_column;
  for (const std::string& line : c) {
    if (line.empty()) continue;
    const std::vector<double> v = numbers_of(line);
    const double at = (v[0] - t_lo) / (t_hi - t_lo) * columns;
    auto [it, fresh] = by_column.try_emplace(static_cast<long>(at < 0 ? at - 1 : at));
    for (std::size_t k = 1; k < v.size(); ++k) {
      if (fresh) {
        it->second.emplace_back(v[k], v[k]);
      } else {
        it->second[k - 1].first = std::min(it->second[k - 1].first, v[k]);
        it->second[k - 1].second = std::max(it->second[k - 1].second, v[k]);
      }
    }
  }
  return by_column;
}

// A gnuplot first on the PATH that keeps what it is given in `keep`: the
// files of its folder (the script plot.gp and the curves' data) and its
// arguments, each ended by a NUL, in `keep`/args.
std::string path_with_keeping_gnuplot(const TempDir& dir, const std::string& gnuplot, const std::string& keep) {
  mkdir(dir.path("bin").c_str(), 0755);
  dir.write("bin/gnuplot", "#!/bin/sh\ncp -- * '" + keep + "'/ && printf '%s\\0' \"$@\" >'" + keep +
                               "'/args && exec '" + gnuplot + "' \"$@\"\n");
  chmod(dir.path("bin/gnuplot").c_str(), 0755);
  const char* path = std::getenv("PATH");
  return "PATH=" + dir.path("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

struct LongResult {
  const char* label;
  // Times in order, or else falling in blocks in the first half, and one
  // NaN among the last, which gives the last rows no time.
  bool in_order;
  const char* settings;
};

void PrintTo(const LongResult& r, std::ostream* os) { *os << r.label; }

class KelvaronPlotLong : public WithGnuplot, public ::testing::WithParamInterface<LongResult> {};

// Past 10^5 rows the picture is drawn from the rows that decide it: each
// curve keeps its pieces (the same first and last row, gaps where they
// were), only rows of the result, and in every pixel column of the width
// the same least and greatest mean, variance and limits.  A result of few
// rows is handed over whole.
TEST_P(KelvaronPlotLong, IsDrawnFromTheRowsThatDecideThePicture) {
  const LongResult& r = GetParam();
  TempDir dir;
  ASSERT_EQ(mkdir(dir.path("kept").c_str(), 0755), 0);
  const std::string path = path_with_keeping_gnuplot(dir, gnuplot_, dir.path("kept"));

  const int kPoints = 200000;
  SplitMix64 random{r.in_order ? 27u : 72u};
  std::string series;
  for (int i = 0; i < kPoints; ++i) {
    const bool falling = !r.in_order && i < kPoints / 2 && (i / 1000) % 2 == 1;
    const int at = falling ? (i / 1000) * 1000 + 999 - i % 1000 : i;
    const double noise = static_cast<double>(random.next() >> 11) / 9007199254740992.0;
    const bool nan_value = i % 20011 == 5, nan_time = !r.in_order && i == kPoints - 40;
    series += (nan_time ? std::string("NaN") : std::to_string(at * 2.5)) + " " +
              (nan_value ? std::string("NaN") : std::to_string(3 + std::sin(i / 9000.0) + noise)) + "\n";
  }
  ASSERT_EQ(make_result(dir, "s.txt", series, r.settings), 0);

  const ProcessResult p = run_process("/usr/bin/env", {path, "sh", kPlot, "r.res"}, dir.dir());
  EXPECT_EQ(p.exit_status, 0) << p.err;
  EXPECT_EQ(p.out + p.err, "");
  EXPECT_TRUE(is_complete_png(dir.read("r.png")));

  const Curves full = curves_of(dir.read("r.res"));
  double t_lo = 0, t_hi = 0;
  bool seen = false;
  for (const std::string& line : full.mean) {
    if (line.empty()) continue;
    const double t = numbers_of(line)[0];
    t_lo = seen ? std::min(t_lo, t) : t;
    t_hi = seen ? std::max(t_hi, t) : t;
    seen = true;
  }
  ASSERT_GT(full.mean.size(), 190000u);
  for (const auto& [name, all] : {std::pair{"mean", full.mean},
                                  {"var", full.var},
                                  {"band", full.band},
                                  {"median", full.median},
                                  {"meanband", full.meanband},
                                  {"ar1", full.ar1}}) {
    SCOPED_TRACE(name);
    if (all.empty()) {
      EXPECT_FALSE(dir.exists(std::string("kept/") + name));
      continue;
    }
    const Curve kept = read_curve(dir.read(std::string("kept/") + name));
    EXPECT_LT(kept.size(), all.size() / 4);
    const std::vector<Curve> kept_pieces = pieces_of(kept), all_pieces = pieces_of(all);
    ASSERT_EQ(kept_pieces.size(), all_pieces.size());
    ASSERT_GT(all_pieces.size(), 1u);
    for (std::size_t i = 0; i < all_pieces.size(); ++i) {
      EXPECT_EQ(kept_pieces[i].front(), all_pieces[i].front());
      EXPECT_EQ(kept_pieces[i].back(), all_pieces[i].back());
      // Rows of the result, in their order.
      std::size_t at = 0;
      for (const std::string& line : kept_pieces[i]) {
        while (at < all_pieces[i].size() && all_pieces[i][at] != line) ++at;
        ASSERT_LT(at, all_pieces[i].size()) << "not a row of the piece, or out of order: " << line;
      }
    }
    EXPECT_EQ(extremes_by_column(kept, t_lo, t_hi, 900), extremes_by_column(all, t_lo, t_hi, 900));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Results, KelvaronPlotLong,
    ::testing::Values(LongResult{"in_order", true, "tseg = 12.0"}, LongResult{"out_of_order", false, "tseg = 12.0"},
                      LongResult{"added_statistics", false, "tseg = 12.0, stats = 'median', 'meanci', 'ar1'"}),
    [](const ::testing::TestParamInfo<LongResult>& param_info) { return std::string(param_info.param.label); });

std::vector<std::string> kept_arguments(const TempDir& dir) {
  std::vector<std::string> args;
  std::istringstream in(dir.read("kept/args"));
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

std::size_t points_of(const Curve& c) {
  return static_cast<std::size_t>(std::count_if(c.begin(), c.end(), [](const std::string& l) { return !l.empty(); }));
}

// A result without the added statistics is drawn as it always was: gnuplot
// gets the same script (tests/gnuplot/plain_plot.gp) and the same arguments,
// whatever the form of the file, and (below) the same data.
TEST_F(KelvaronPlotUse, DrawsAResultWithoutAddedStatisticsAsBefore) {
  struct Plain {
    const char* label;
    const char* name;
    std::string series;
    const char* settings;
    const char* limits;
    const char* level;
    const char* labels;
  };
  const Plain plains[] = {
      {"limits", "s.txt", kMixed, "tseg = 2.5", "1", "95", "\n"},
      {"no_limits", "s.txt", kMixed, "tseg = 2.5, varconf = F", "0", "", "\n"},
      {"alpha", "s.txt", kMixed, "tseg = 2.5, alpha = 0.01", "1", "99", "\n"},
      {"one_point_windows", "s.txt", "0 1.5\n10 2.5\n20 3.5\n", "tseg = 1", "1", "95", "\n"},
      {"no_rows", "s.txt", "1 1\n2 2\n3 3\n", "tseg = 1, varconf = F", "0", "", "\n"},
      {"anchor", "s.txt", kMixed, "tseg = 2.5, anchor = 'centred'", "1", "95", "\n"},
      {"table", "s.csv", "age,d18O\n1,2\n2,3\n3,5\n4,4\n5,6\n", "tseg = 2.5, format = 'csv'", "1", "95", "age\nd18O"},
  };
  const std::string script = test::read_file(KELVARON_SOURCE_DIR "/tests/gnuplot/plain_plot.gp");
  for (const Plain& p : plains) {
    SCOPED_TRACE(p.label);
    TempDir dir;
    ASSERT_EQ(mkdir(dir.path("kept").c_str(), 0755), 0);
    const std::string path = path_with_keeping_gnuplot(dir, gnuplot_, dir.path("kept"));
    ASSERT_EQ(make_result(dir, p.name, p.series, p.settings), 0);
    const ProcessResult r = run_process("/usr/bin/env", {path, "sh", kPlot, "r.res", "r.svg"}, dir.dir());
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(dir.read("kept/plot.gp"), script);
    const Curves c = curves_of(dir.read("r.res"));
    const std::vector<std::string> expected = {"--default-settings",
                                               "-c",
                                               "plot.gp",
                                               "picture.svg",
                                               "svg",
                                               p.name,
                                               p.limits,
                                               std::to_string(points_of(c.mean)),
                                               std::to_string(points_of(c.var)),
                                               std::to_string(p.limits == std::string("1") ? points_of(c.band) : 0),
                                               p.level,
                                               p.labels};
    EXPECT_EQ(kept_arguments(dir), expected);
  }
}

// The files a plot command of the script draws, in its order, of the
// command that begins at line `at` (continued by lines ending in "\").
std::vector<std::string> plotted_files(const std::vector<std::string>& lines, std::size_t at) {
  std::vector<std::string> files;
  for (;; ++at) {
    const std::string& l = lines[at];
    for (std::size_t q = l.find('"'); q != std::string::npos; q = l.find('"', q + 1)) {
      const std::size_t end = l.find('"', q + 1);
      const std::string word = l.substr(q + 1, end - q - 1);
      // A file is named right after "plot " or a ", \" line's indent.
      const std::string before = l.substr(0, q);
      if (before.find_first_not_of(' ') == std::string::npos || before.ends_with("plot ")) files.push_back(word);
      q = end;
    }
    if (!l.ends_with("\\")) break;
  }
  return files;
}

// With the median, the mean's limits or AR1 in the result, the script draws
// them, from data that are their columns (by the rules of the other
// curves, and a fill value of the mean's limits missing), and only them:
// what the result has not is neither in the script nor in the folder, and
// a result with AR1 alone gets the plain script with a third panel.
TEST_F(KelvaronPlotUse, DrawsTheMedianTheMeansLimitsAndAR1) {
  struct Added {
    const char* label;
    std::string series;
    std::string settings;
    std::vector<std::string> top;  // the files of the mean's panel's plot
    std::string ar1;               // its panel: "curve", "empty" or "" (none)
  };
  const Added cases[] = {
      {"all", kMixed, "tseg = 2.5, stats = 'median', 'meanci', 'ar1'", {"meanband", "mean", "median"}, "curve"},
      {"among_others",
       kMixed,
       "tseg = 2.5, anchor = 'centred', stats = 'ar1', 'sd', 'quantiles', 'meanci', 'median', quantiles = 0.5",
       {"meanband", "mean", "median"},
       "curve"},
      {"median", kMixed, "tseg = 2.5, stats = 'median', 'quantiles', quantiles = 0.25", {"mean", "median"}, ""},
      {"meanci_no_limits", kMixed, "tseg = 2.5, varconf = F, stats = 'meanci'", {"meanband", "mean"}, ""},
      {"ar1", kMixed, "tseg = 2.5, stats = 'ar1'", {"mean"}, "curve"},
      // One-point windows: the mean's limits are the fill value, AR1 NaN.
      {"one_point_windows",
       "0 1.5\n10 2.5\n20 3.5\n",
       "tseg = 1, stats = 'median', 'meanci', 'ar1'",
       {"mean", "median"},
       "empty"},
      // An infinity in every window: the mean infinite, the median not.
      {"inf_values",
       "1 Inf\n2 2\n3 3\n4 Inf\n5 5\n6 6\n7 Inf\n8 8\n9 9\n",
       "tseg = 2.5, stats = 'median', 'meanci'",
       {"median"},
       ""},
  };
  const std::string plain = test::read_file(KELVARON_SOURCE_DIR "/tests/gnuplot/plain_plot.gp");
  for (const Added& a : cases) {
    SCOPED_TRACE(a.label);
    TempDir dir;
    ASSERT_EQ(mkdir(dir.path("kept").c_str(), 0755), 0);
    const std::string path = path_with_keeping_gnuplot(dir, gnuplot_, dir.path("kept"));
    ASSERT_EQ(make_result(dir, "s.txt", a.series, a.settings), 0);
    const ProcessResult r = run_process("/usr/bin/env", {path, "sh", kPlot, "r.res", "r.svg"}, dir.dir());
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_TRUE(is_whole_svg(dir.read("r.svg")));

    const Curves c = curves_of(dir.read("r.res"));
    for (const auto& [name, curve] : {std::pair{"median", c.median}, {"meanband", c.meanband}, {"ar1", c.ar1}}) {
      if (curve.empty()) {
        EXPECT_FALSE(dir.exists(std::string("kept/") + name)) << name;
      } else {
        EXPECT_EQ(read_curve(dir.read(std::string("kept/") + name)), curve) << name;
      }
    }

    const std::string script = dir.read("kept/plot.gp");
    std::vector<std::string> lines;
    for (std::istringstream in(script); std::getline(in, lines.emplace_back());) {
    }
    std::vector<std::vector<std::string>> plots;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::size_t indent = lines[i].find_first_not_of(' ');
      if (indent != std::string::npos && lines[i].compare(indent, 5, "plot ") == 0 &&
          lines[i].find("plot -1") == std::string::npos) {
        plots.push_back(plotted_files(lines, i));
      }
    }
    const bool ar1 = !a.ar1.empty();
    ASSERT_FALSE(plots.empty());
    EXPECT_EQ(plots.front(), a.top);
    EXPECT_EQ(plots.back() == std::vector<std::string>{"ar1"}, a.ar1 == "curve");
    EXPECT_EQ(script.find("no autocorrelation to plot") != std::string::npos, a.ar1 == "empty");
    EXPECT_EQ(script.find("set multiplot layout 3,1\n") != std::string::npos, ar1);
    EXPECT_EQ(script.find("size 900,1140 ") != std::string::npos, ar1);
    if (a.top == std::vector<std::string>{"mean"}) {
      // The plain script, three panels high, and the third panel last.
      std::string two =
          script.substr(0, script.find("\n\nset autoscale\nunset logscale y\n") + 1) + "unset multiplot\n";
      for (const auto& [from, to] : {std::pair{"900,1140", "900,760"}, {"layout 3,1", "layout 2,1"}}) {
        for (std::size_t at = two.find(from); at != std::string::npos; at = two.find(from, at))
          two.replace(at, std::string(from).size(), to);
      }
      EXPECT_EQ(two + "unset output\n", plain);
    }

    // The key's entries are the titles of their curves' groups.
    const std::string svg = dir.read("r.svg");
    const std::vector<std::string> texts = svg_texts(svg);
    const auto keyed = [&](const std::string& title) { return svg.find("<title>" + title + "</title>") != svg.npos; };
    const auto drawn = [&](const char* file) { return std::find(a.top.begin(), a.top.end(), file) != a.top.end(); };
    EXPECT_EQ(keyed("Median"), drawn("median"));
    // Without the variance limits the header has no alpha to name a level.
    EXPECT_EQ(
        keyed(a.settings.find("varconf = F") == std::string::npos ? "MeanLo to MeanHi (95 %)" : "MeanLo to MeanHi"),
        drawn("meanband"));
    EXPECT_EQ(keyed("Mean"), drawn("mean") && a.top.size() > 1);
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Lag-1 autocorrelation") != texts.end(), ar1);
  }
}

TEST_F(KelvaronPlotUse, HandsAShortResultToGnuplotWhole) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.path("kept").c_str(), 0755), 0);
  const std::string path = path_with_keeping_gnuplot(dir, gnuplot_, dir.path("kept"));
  ASSERT_EQ(make_result(dir, "s.txt", kMixed, "tseg = 2.5"), 0);
  const ProcessResult p = run_process("/usr/bin/env", {path, "sh", kPlot, "r.res"}, dir.dir());
  EXPECT_EQ(p.exit_status, 0) << p.err;
  const Curves full = curves_of(dir.read("r.res"));
  EXPECT_EQ(read_curve(dir.read("kept/mean")), full.mean);
  EXPECT_EQ(read_curve(dir.read("kept/var")), full.var);
  EXPECT_EQ(read_curve(dir.read("kept/band")), full.band);
}

}  // namespace
}  // namespace kelvaron
