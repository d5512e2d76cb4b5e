// The check the window targets share: every window of today's scan has the
// bits of the index order (window_stats_index_order), and the path counts
// add up to the windows.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/records.h"
#include "fuzz_check.h"
#include "stats/window_stats.h"

namespace kelvaron::fuzz {

inline std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Every window's bits against the index order, and the path counts.
inline void check_against_index_order(float tseg, const SeriesStore& s) {
  WindowTable want, got;
  window_stats_index_order(tseg, s, want);
  WindowPaths paths;
  window_stats(tseg, s, got, &paths);
  FUZZ_CHECK(got.nwin == want.nwin, "nwin %d against %d", got.nwin, want.nwin);
  FUZZ_CHECK(paths.exact + paths.nan_pattern + paths.rounded + paths.index_order == got.nwin,
             "path counts do not add up to %d", got.nwin);
  for (std::size_t k = 0; k < static_cast<std::size_t>(got.nwin); ++k) {
    FUZZ_CHECK(got.np[k] == want.np[k] && bits(got.tmean[k]) == bits(want.tmean[k]) &&
                   bits(got.xmean[k]) == bits(want.xmean[k]) && bits(got.var[k]) == bits(want.var[k]),
               "window %zu of %d points: %a %a %a, index order %a %a %a", k, got.np[k],
               static_cast<double>(got.tmean[k]), static_cast<double>(got.xmean[k]), static_cast<double>(got.var[k]),
               static_cast<double>(want.tmean[k]), static_cast<double>(want.xmean[k]),
               static_cast<double>(want.var[k]));
  }
}

}  // namespace kelvaron::fuzz
