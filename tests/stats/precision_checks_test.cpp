// Times single precision cannot tell apart, and values whose spread it
// erases: which series warn, and the reader's watch that gives the values'
// evidence.
#include "stats/precision_checks.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
