// Times single precision cannot tell apart, and values whose spread it
// erases: which series warn, and the reader's watch that gives the values'
// evidence.
#include "stats/precision_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/thread_budget.h"
#include "input/spread_watch.h"

namespace kelvaron {
namespace {

SeriesStore series_of(const std::vector<double>& t, const std::vector<float>& x = {}) {
  SeriesStore s;
  for (std::size_t i = 0; i < t.size(); ++i) {
    s.t.push_back(static_cast<float>(t[i]));
    s.x.push_back(x.empty() ? 1.0f : x[i]);
  }
  s.npts = static_cast<std::int32_t>(t.size());
  return s;
}

std::vector<double> steps(double t0, double dt, int n) {
  std::vector<double> t;
  for (int i = 0; i < n; ++i) t.push_back(t0 + dt * i);
  return t;
}

TEST(PrecisionChecks, TimesStoredAlike) {
  struct Case {
    const char* name;
    std::vector<double> t;
    bool warns;
  };
  const Case cases[] = {
      {"Unix seconds, 10-s steps", steps(1.7e9, 10.0, 40), true},
      {"integers past 2^24, steps of 1", steps(16777216.0, 1.0, 10), true},
      {"all alike past 2^24", std::vector<double>(5, 33554432.0), true},
      {"integers below 2^24, held exactly", steps(1.0e6, 1.0, 40), false},
      {"duplicate times of a record", {1.0, 1.0, 2.5, 3.75, 3.75, 4.0}, false},
      {"all alike, small", std::vector<double>(5, 5.0), false},
      {"fine steps, none alike", steps(1000.0, 1.0 / 4096, 40), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Warnings out;
    precision_warnings("s.txt", series_of(c.t), SeriesNotes{}, out);
    EXPECT_EQ(out.size(), c.warns ? 1u : 0u);
    if (!out.empty()) {
      EXPECT_NE(out[0].text.find("subtract an origin"), std::string::npos);
    }
  }
}

// A long series is checked in parts side by side: the count, the time
// named and the spacing are those of one pass, whichever part holds the
// first tie and the smallest step (the first of equal ones), and where a
// first part holds no pair at all.
TEST(PrecisionChecks, ALongSeriesInPartsWarnsAsOnePass) {
  constexpr std::size_t kPoints = (std::size_t{3} << 20) + 11;
  std::vector<double> wide_steps(kPoints);
  for (std::size_t i = 0; i < kPoints; ++i) wide_steps[i] = 1000.0 + 0.5 * static_cast<double>(i);
  // Ties in the second and third parts; steps of one unit (2 at a spacing
  // of 2) in both: the second part's is named.
  std::vector<double> late = wide_steps;
  for (std::size_t i : {1200000u, 1200001u, 2500000u}) late[i] = late[i - 1];
  for (const auto& [i, v] : {std::pair{1500000u, 2.0e7}, std::pair{2900000u, 1.8e7}}) {
    late[i] = v;
    late[i + 1] = v + 2.0;
  }
  std::vector<double> alike(kPoints, 3.0e7);  // no step at all: the first tie is named
  std::fill(alike.begin(), alike.begin() + 1200000, std::nan(""));
  for (const auto* t : {&late, &alike}) {
    const SeriesStore s = series_of(*t);
    Warnings one, parts;
    set_run_threads(1);
    precision_warnings("s.txt", s, SeriesNotes{}, one);
    set_run_threads(3);
    precision_warnings("s.txt", s, SeriesNotes{}, parts);
    set_run_threads(0);
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(one[0].text, parts[0].text);
    EXPECT_NE(one[0].text.find(t == &late ? "near 2e+07" : "near 3e+07"), std::string::npos) << one[0].text;
  }
}

SeriesNotes watched(const std::vector<std::string>& texts) {
  SpreadWatch watch;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    float v = std::strtof(texts[i].c_str(), nullptr);
    watch.see(v, texts[i], static_cast<std::int64_t>(i) + 1);
  }
  SeriesNotes notes;
  watch.note(notes);
  return notes;
}

TEST(PrecisionChecks, ValuesStoredAlike) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::int64_t evidence_line;  // 0: none
    bool warns;
  };
  const Case cases[] = {
      {"10^8 + {0, 1}", {"100000000", "100000001", "100000000"}, 2, true},
      {"a NaN first", {"nan", "1e8", "100000001"}, 3, true},
      {"one number written two ways", {"5", "5.0", "5e0", "5"}, 0, false},
      {"a constant record", {"3.25", "3.25", "3.25"}, 0, false},
      {"alike, then another", {"100000000", "100000001", "100000100"}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SeriesNotes notes = watched(c.texts);
    EXPECT_EQ(notes.erased_line, c.evidence_line);
    std::vector<float> x;
    for (const std::string& t : c.texts) x.push_back(std::strtof(t.c_str(), nullptr));
    Warnings out;
    precision_warnings("s.txt", series_of(steps(0.0, 1.0, static_cast<int>(x.size())), x), notes, out);
    EXPECT_EQ(out.size(), c.warns ? 1u : 0u);
    if (!out.empty()) {
      EXPECT_EQ(out[0].line, c.evidence_line);
    }
  }
}

}  // namespace
}  // namespace kelvaron
