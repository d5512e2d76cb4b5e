/*
 * Answers from a constant array indexed by window size, and gives nullopt for another alpha or
 * size.
 */
#include "stats/limits_table.h"

#include <bit>
#include <cstddef>

namespace kelvaron {

namespace {

// The float bits of the upper and the lower limit's quantile.
struct TabledQuantiles {
  std::uint32_t upper, lower;
};

constexpr std::int32_t kFirstTabled = 3;

constexpr TabledQuantiles kTable[] = {
#include "stats/limits_table.inc"
};

// 750 - 3 = 747 rows; with fewer, the largest np would index past the end.
static_assert(sizeof kTable / sizeof kTable[0] == static_cast<std::size_t>(kTabledWindowsBelow - kFirstTabled),
              "limits_table.inc holds one row per window size from 3 points");

}  // namespace

std::optional<Chi2LimitQuantiles> default_alpha_limits(std::int32_t np, float alpha) {
  // The comparison is exact, and a NaN alpha also gives nullopt.
  if (alpha != kTabledAlpha || np < kFirstTabled || np >= kTabledWindowsBelow) return std::nullopt;
  // np = 3 reads row 0, np = 749 row 746.
  const TabledQuantiles& t = kTable[np - kFirstTabled];
  return Chi2LimitQuantiles{static_cast<double>(std::bit_cast<float>(t.upper)),
                            static_cast<double>(std::bit_cast<float>(t.lower))};
}

}  // namespace kelvaron
