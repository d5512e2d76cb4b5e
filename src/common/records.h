// The records shared by the run: the configuration, the series and the
// window table.  One of each exists per run, owned by the run driver; each
// is filled by one unit and read by the units after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/logical.h"

namespace kelvaron {

// The group `cfg` of the configuration file, with its start values.
struct Cfg {
  float tseg = 0.0f;      // window length, in the units of the series' times
  std::string fnin;       // series file, without trailing blanks; any length
  float alpha = 0.05f;    // significance level of the variance limits
  std::string fnout;      // result file, as fnin
  logical varconf = 1;    // write the variance confidence limits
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
