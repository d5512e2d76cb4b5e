// The records shared by the run: the configuration, the series and the
// window table.  One of each exists per run, owned by the run driver; each
// is filled by one unit and read by the units after it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "numlib/array_view.h"

namespace kelvaron {

// A text of N characters, blank-filled on the right (the command-line words
// of numlib/mutil.h).
template <std::size_t N>
struct FixedText {
  std::array<char, N> chars;

  FixedText() { chars.fill(' '); }

  // The first N characters of s, blank-filled.
  static FixedText from(std::string_view s) {
    FixedText t;
    std::copy_n(s.begin(), std::min(s.size(), N), t.chars.begin());
    return t;
  }

  std::string_view text() const { return {chars.data(), N}; }

  std::string_view trimmed() const {
    std::size_t n = N;
    while (n > 0 && chars[n - 1] == ' ') --n;
    return {chars.data(), n};
  }
};

// A column of a table, by its number (from 1) or by its name (number 0).
struct ColumnRef {
  std::int32_t number = 0;
  std::string name;
  bool operator==(const ColumnRef&) const = default;
};

// The group `cfg` of the configuration file, with its start values.
struct Cfg {
  float tseg = 0.0f;      // window length, in the units of the series' times
  std::string fnin;       // series file, without trailing blanks; any length
  float alpha = 0.05f;    // significance level of the variance limits
  std::string fnout;      // result file, as fnin
  logical varconf = 1;    // write the variance confidence limits
  // How the series file is read (input/table_reader.h); the names are
  // checked by the reader of the group and read in either case.
  std::string format = "free";      // free, csv, tsv, noaa, pangaea or auto
  ColumnRef tcol{1, {}};            // the time column of a table
  ColumnRef xcol{2, {}};            // the value column of a table
  std::string decimal = ".";        // the decimal mark, . or ,
  std::vector<std::string> missing; // further missing-value tokens of a table
  std::string na = "skip";          // a missing value: skip the pair, or keep it as NaN
  std::string order = "index";      // index (the file's order) or sort (by time)
  std::string outformat = "gnuplot";  // gnuplot (the commented script), csv or tsv
  logical strict = 0;               // every warning about the data is an error
};

// The series: elements 0 .. npts-1 of t and x hold the pairs in file order
// (point i of the notes is element i-1).
struct SeriesStore {
  std::vector<float> t;   // time or age
  std::vector<float> x;   // value
  std::int32_t npts = 0;
};

// One entry per window; window k starts at point k of the series and is
// element k-1 here.
struct WindowTable {
  std::vector<float> tmean;      // mean time
  std::vector<float> xmean;      // mean value
  std::vector<float> var;        // sample variance (divisor np - 1)
  std::vector<std::int32_t> np;  // number of points
  std::int32_t nwin = 0;
};

}  // namespace kelvaron
