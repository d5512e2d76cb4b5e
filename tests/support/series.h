// Series built in memory for the tests of the window scan.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "common/records.h"

namespace kelvaron::test {

// The pairs (t[i], x[i]) as the series reader would store them.
inline SeriesStore series_of(std::vector<float> t, std::vector<float> x) {
  SeriesStore s;
  s.npts = static_cast<std::int32_t>(t.size());
  s.t = std::move(t);
  s.x = std::move(x);
  return s;
}

}  // namespace kelvaron::test
