// limits_table_gen: writes src/stats/limits_table.inc to standard output,
// the quantiles of the variance limits at alpha = kTabledAlpha for windows
// of 3 to kTabledWindowsBelow - 1 points, as the search gives them: for nu
// = np - 1, chi2_quantile_checked(nu, single(1 - alpha/2)) for the upper
// limit and (nu, single(alpha/2)) for the lower, exactly as
// chi2_limit_quantiles asks them.  Fails (exit status 1) where the search
// cannot answer or chi2_limit_quantiles would give anything else, since the
// table must hold the very bits a run computes.
//
//   limits_table_gen > src/stats/limits_table.inc
#include <bit>
#include <cstdint>
#include <cstdio>

#include "base/fp_model.h"
#include "probability/chi2_accurate.h"
#include "probability/chi2_quantile.h"
#include "stats/limits_table.h"
#include "stats/variance_limits.h"

int main() {
  using namespace kelvaron;
  const float alpha = kTabledAlpha;
  std::printf(
      "// Written by bench/limits_table_gen, from the library's chi2_quantile_checked;\n"
      "// do not edit.  One row per window of np points, np = 3 .. %d, alpha = %.9g:\n"
      "// the float bits of the upper limit's and of the lower limit's quantile.\n",
      kTabledWindowsBelow - 1, static_cast<double>(alpha));
  for (std::int32_t np = 3; np < kTabledWindowsBelow; ++np) {
    const float nu = static_cast<float>(np - 1);
    const Chi2Search upper = chi2_quantile_checked(nu, single(1.0 - wide(alpha) * 0.5));
    const Chi2Search lower = chi2_quantile_checked(nu, single(wide(alpha) * 0.5));
    const Chi2LimitQuantiles run = chi2_limit_quantiles(nu, alpha);
    if (upper.failure != Chi2Failure::none || lower.failure != Chi2Failure::none ||
        std::bit_cast<std::uint64_t>(run.upper) != std::bit_cast<std::uint64_t>(wide(upper.x)) ||
        std::bit_cast<std::uint64_t>(run.lower) != std::bit_cast<std::uint64_t>(wide(lower.x))) {
      std::fprintf(stderr, "limits_table_gen: np = %d is not the search's at alpha = %.9g\n", np,
                   static_cast<double>(alpha));
      return 1;
    }
    std::printf("{0x%08Xu, 0x%08Xu},  // np = %d: %.9g, %.9g\n", std::bit_cast<std::uint32_t>(upper.x),
                std::bit_cast<std::uint32_t>(lower.x), np, static_cast<double>(upper.x), static_cast<double>(lower.x));
  }
  return 0;
}
