// A whole run on a configuration and a series generated from the input:
// both are written as files in a temporary folder and go through the
// program's own path (read the configuration, read_series, window_stats,
// write_results).  Checked, besides the sanitizers:
//  - the generated configuration is accepted with the values it was written
//    with, and the series is read as the pairs it was written with, in every
//    free form the generator uses (commas, split pairs, D exponents, repeat
//    counts, remarks after a pair, CR LF);
//  - the result file holds the header and one row of the right length per
//    window, with the window's point count; limits only for three or more
//    points, the lower one not above the upper one, and finite for a
//    moderate variance;
//  - the folder holds nothing but the two inputs and the result afterwards.
//
// Windows of every size get their limits: those past the single-precision
// search's iteration limit (from 749 degrees of freedom) take the accurate
// quantile, so no window stops the run.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "input/config_reader.h"
#include "common/records.h"
#include "output/result_file.h"
#include "input/series_file.h"
#include "input/series_reader.h"
#include "input/text_file.h"
#include "stats/window_stats.h"
#include "probability/chi2_accurate.h"
#include "fuzz_check.h"

namespace {

using namespace kelvaron;

constexpr std::int32_t kMaxPairs = 3000;

struct Folder {
  std::string dir;
  Folder() {
    char pattern[] = "/tmp/kelvaron-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern) != nullptr, "no temporary folder");
    dir = pattern;
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string path(const char* name) const { return dir + "/" + name; }
};

const Folder& folder() {
  static const Folder f;
  return f;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  FUZZ_CHECK(out.good(), "cannot write %s", path.c_str());
}

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// The value as the reader stores it: NaN has no payload in a text.
float as_read(float v) {
  if (!std::isnan(v)) return v;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  return std::signbit(v) ? -nan : nan;
}

std::string number_text(float v, FuzzedDataProvider& in) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  std::string s = text;
  if (std::isnan(v) || std::isinf(v)) {
    if (in.ConsumeBool()) std::transform(s.begin(), s.end(), s.begin(), [](char c) { return std::toupper(c); });
    return s;
  }
  const std::size_t e = s.find('e');
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 1:
      if (e != std::string::npos) s[e] = 'D';
      break;
    case 2:
      if (e != std::string::npos) s[e] = 'd';
      break;
    case 3:
      if (s.find('.') == std::string::npos && e == std::string::npos) s += ".";
      break;
    default:
      break;
  }
  return s;
}

float pick_real(FuzzedDataProvider& in) {
  static const float table[] = {0.0f, 1.0f, -1.0f, 0.5f, 2.5f, 10.0f, 1.0e-3f, 3.21f, -7.75f, 1.0e6f,
                                1.0e-40f, 3.0e38f, -3.0e38f, std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                                -std::numeric_limits<float>::quiet_NaN()};
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return in.PickValueInArray(table);
    case 1:
      return std::bit_cast<float>(in.ConsumeIntegral<std::uint32_t>());
    default:
      return static_cast<float>(in.ConsumeIntegralInRange(-1000, 1000)) * 0.125f;
  }
}

// The series file and the pairs it holds.
std::string fuzzed_series(FuzzedDataProvider& in, std::vector<float>& t, std::vector<float>& x) {
  std::string s;
  for (int c = in.ConsumeIntegralInRange(0, 3); c > 0; --c) s += "# comment, line " + std::to_string(c) + "\n";
  const std::int32_t n = in.ConsumeIntegralInRange<std::int32_t>(0, kMaxPairs);
  const float step = in.PickValueInArray({0.25f, 1.0f, 3.0f, 0.001f});
  float time = static_cast<float>(in.ConsumeIntegralInRange(-100, 100));
  for (std::int32_t i = 0; i < n && in.remaining_bytes() > 0; ++i) {
    switch (in.ConsumeIntegralInRange(0, 15)) {
      case 0: break;  // the same time again
      case 1: time = time + step * 40.0f; break;  // a gap
      case 2: time = time - step * 3.0f; break;  // back in time
      case 3: time = pick_real(in); break;
      default: time = time + step * static_cast<float>(in.ConsumeIntegralInRange(1, 4)); break;
    }
    const float value = in.ConsumeBool() ? static_cast<float>(in.ConsumeIntegralInRange(-50, 50)) * 0.1f
                                         : pick_real(in);
    t.push_back(as_read(time));
    x.push_back(as_read(value));
    const std::string a = number_text(time, in);
    const std::string b = number_text(value, in);
    switch (in.ConsumeIntegralInRange(0, 7)) {
      case 0: s += a + "," + b; break;
      case 1: s += "  " + a + " ,  " + b + "  remark 1 2"; break;
      case 2: s += a + "\n\n" + b; break;  // a pair split over lines
      case 3: s += a + "\t" + b + "\t" + a; break;
      case 4:
        if (same_bits(as_read(time), as_read(value))) {
          s += "2*" + a;
        } else {
          s += a + " " + b;
        }
        break;
      default: s += a + " " + b; break;
    }
    s += '\n';
  }
  if (t.empty() || in.ConsumeBool()) s += "\n";
  if (in.ConsumeBool()) s += "# the end\n1 2\n";  // a "#" line ends the data
  if (in.ConsumeBool()) {
    std::string dos;
    for (char c : s) {
      if (c == '\n') dos += '\r';
      dos += c;
    }
    s = dos;
  }
  return s;
}

std::string key_case(const char* key, FuzzedDataProvider& in) {
  std::string k = key;
  const int form = in.ConsumeIntegralInRange(0, 2);
  for (char& c : k) {
    if (form == 1 || (form == 2 && in.ConsumeBool())) c = static_cast<char>(std::toupper(c));
  }
  return k;
}

std::string quoted(const std::string& name, FuzzedDataProvider& in) {
  const char mark = in.ConsumeBool() ? '\'' : '"';
  return std::string(1, mark) + name + mark;
}

std::string make_config(FuzzedDataProvider& in, const Cfg& cfg, const std::string& fnin, const std::string& fnout) {
  std::string s;
  if (in.ConsumeBool()) s += "! generated\n";
  if (in.ConsumeBool()) s += "&other tseg = 99 /\n";
  s += in.PickValueInArray({"&cfg\n", "  &CFG ", "\t&Cfg\t", "&cfg"});
  std::vector<std::string> items;
  items.push_back(key_case("tseg", in) + " = " + number_text(cfg.tseg, in));
  items.push_back(key_case("fnin", in) + "=" + quoted(fnin, in));
  items.push_back(key_case("alpha", in) + " =" + number_text(cfg.alpha, in));
  items.push_back(key_case("fnout", in) + "= " + quoted(fnout, in));
  items.push_back(key_case("varconf", in) + " = " +
                  (cfg.varconf != 0 ? in.PickValueInArray({".true.", "T", "true", ".t."})
                                    : in.PickValueInArray({".false.", "F", "false", ".f."})));
  for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[in.ConsumeIntegralInRange<std::size_t>(0, i - 1)]);
  if (s.back() != '\n') s += "\n";
  for (const std::string& item : items) {
    s += item;
    s += in.PickValueInArray({",\n", " ", "\n", ", ", " ! remark\n", "\t,\t"});
  }
  s += in.PickValueInArray({"/\n", "&end\n", "&END", "/ trailing text\n"});
  return s;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const Folder& f = folder();
  const std::string series_path = f.path("series.txt");
  const std::string config_path = f.path("run.cfg");
  const std::string result_path = f.path("result.res");

  Cfg wanted;
  wanted.tseg = as_read(in.PickValueInArray({0.0f, 1.0f, 2.5f, 10.0f, 100.0f, -1.0f, 1.0e-3f, 0.5f,
                                             std::numeric_limits<float>::infinity(),
                                             std::numeric_limits<float>::quiet_NaN()}));
  if (in.ConsumeIntegralInRange(0, 3) == 0) wanted.tseg = as_read(pick_real(in));
  wanted.varconf = in.ConsumeBool() ? 1 : 0;
  // alpha: any float strictly between 0 and 1 (the reader refuses others).
  wanted.alpha = in.ConsumeBool() ? in.PickValueInArray({0.05f, 0.01f, 0.1f, 0.5f, 0.999f, 1.0e-6f})
                                  : std::bit_cast<float>(in.ConsumeIntegralInRange<std::uint32_t>(1, 0x3F7FFFFFu));

  std::vector<float> t, x;
  write_file(series_path, fuzzed_series(in, t, x));
  write_file(config_path, make_config(in, wanted, series_path, result_path));

  std::string text;
  FUZZ_CHECK(read_whole_file(config_path, text), "cannot read the configuration");
  Cfg cfg;
  const auto error = parse_config(text, cfg);
  FUZZ_CHECK(!error, "generated configuration refused, line %d: %s\n%s", error->line, error->message.c_str(),
             text.c_str());
  FUZZ_CHECK(same_bits(cfg.tseg, wanted.tseg) && same_bits(cfg.alpha, wanted.alpha) &&
                 cfg.varconf == wanted.varconf && cfg.fnin == series_path &&
                 cfg.fnout == result_path,
             "configuration read with other values:\n%s", text.c_str());

  SeriesStore series;
  FUZZ_CHECK(!read_series_file(cfg.fnin, series), "the generated series is refused");
  FUZZ_CHECK(series.npts == static_cast<std::int32_t>(t.size()), "%d pairs read, %zu written", series.npts, t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    FUZZ_CHECK(same_bits(series.t[i], t[i]) && same_bits(series.x[i], x[i]),
               "pair %zu read as (%.9g, %.9g), written (%.9g, %.9g)", i + 1, static_cast<double>(series.t[i]),
               static_cast<double>(series.x[i]), static_cast<double>(t[i]), static_cast<double>(x[i]));
  }

  WindowTable table;
  window_stats(cfg.tseg, series, table);
  FUZZ_CHECK(table.nwin >= 0 && table.nwin <= std::max(0, series.npts - 2), "nwin %d for %d points", table.nwin,
             series.npts);

  FUZZ_CHECK(write_results(cfg, table).ok(), "result file not created");
  std::string result;
  FUZZ_CHECK(read_whole_file(result_path, result), "result file not readable");
  const std::string header = result_header(cfg);
  FUZZ_CHECK(result.compare(0, header.size(), header) == 0, "header differs");
  const std::vector<std::string> rows = lines_of(result.substr(header.size()));
  FUZZ_CHECK(rows.size() == static_cast<std::size_t>(table.nwin), "%zu rows for %d windows", rows.size(), table.nwin);
  const bool limits = cfg.varconf != 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::string& row = rows[k];
    FUZZ_CHECK(row.size() == (limits ? 75u : 47u), "row %zu has %zu characters", k + 1, row.size());
    FUZZ_CHECK(std::atoi(row.substr(42, 5).c_str()) == table.np[k], "row %zu: np", k + 1);
    if (!limits) continue;
    const float lower = std::strtof(row.substr(49, 12).c_str(), nullptr);
    const float upper = std::strtof(row.substr(63, 12).c_str(), nullptr);
    if (table.np[k] < 3) {
      FUZZ_CHECK(lower == -99999.0f && upper == -99999.0f, "row %zu: limits of %d points", k + 1, table.np[k]);
      continue;
    }
    const float var = table.var[k];
    if (var >= 1.0e-30f && var <= 1.0e30f) {
      // A tiny alpha puts the upper limit beyond the float range, where it
      // is written Inf; the quantile it divides by is the one of the tail
      // alpha/2 below.
      const double nu = static_cast<double>(table.np[k] - 1);
      const double tail = static_cast<double>(cfg.alpha) / 2;
      const bool upper_overflows =
          nu * static_cast<double>(var) / chi2_quantile_accurate(nu, tail, 1.0 - tail) > std::numeric_limits<float>::max();
      FUZZ_CHECK(std::isfinite(lower) && (std::isfinite(upper) || upper_overflows) && lower > 0.0f && lower <= upper,
                 "row %zu: var %.9g, alpha %.9g, np %d, limits %s", k + 1, static_cast<double>(var),
                 static_cast<double>(cfg.alpha), table.np[k], row.substr(48).c_str());
    }
  }

  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(f.dir)) {
    const std::string name = e.path().filename().string();
    FUZZ_CHECK(name == "series.txt" || name == "run.cfg" || name == "result.res", "unexpected file %s", name.c_str());
    ++entries;
  }
  FUZZ_CHECK(entries == 3, "%zu entries in the folder", entries);
  std::filesystem::remove(result_path);
  return 0;
}
