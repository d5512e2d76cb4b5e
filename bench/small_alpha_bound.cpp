// Measures how far the confidence limits of the single-precision bisection
// lie from exact ones as alpha falls, and prints the smallest
// alpha from which on every measured limit keeps a relative error of at
// most 1e-3 (kBisectionAlphaFloor in stats/variance_limits.h).
//
//   small_alpha_bound [ALPHAS_PER_DECADE]   (default 40)
//
// For nu = 2 .. 2000 (every one) and 120 log-spaced nu up to 1e5, and alpha
// the floats nearest 10^(-k/ALPHAS_PER_DECADE) from 0.5 down to 1e-12:
//   bisection: x = chi2_quantile(nu, p) with p_upper = single(1 - alpha/2) and
//              p_lower = single(alpha/2), limits single(nu / x) (var = 1),
//              skipping the nu where the search cannot answer;
//   exact:     nu / chi2_quantile_accurate at the tails alpha/2 and
//              1 - alpha/2 taken in double (relative error below 1e-8).
// Prints, per alpha, the largest relative error of either limit and its nu,
// then the bound: the smallest alpha A such that every alpha >= A measured
// stays within 1e-3.
//
// The error is jagged in alpha (p_upper moves in steps of 2^-24, the
// computed tail probability on a grid of 2^-24), and it is largest for the
// smallest nu, so a second, fine pass steps alpha by 2^-26 (a quarter of a
// step of p_upper's grid in alpha) from 4e-4 down to 2e-5 for nu = 2 .. 60
// and prints the largest alpha found with an error above 1e-3.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/fp_model.h"
#include "probability/chi2_accurate.h"
#include "probability/chi2_quantile.h"
#include "stats/variance_limits.h"

namespace {

using namespace kelvaron;

struct Worst {
  double error = 0.0;
  int nu = 0;
  bool upper_limit = false;
};

}  // namespace

int main(int argc, char** argv) {
  const int per_decade = argc > 1 ? std::atoi(argv[1]) : 40;
  if (per_decade <= 0) {
    std::fprintf(stderr, "small_alpha_bound: ALPHAS_PER_DECADE must be a positive whole number\n");
    return 2;
  }
  std::vector<int> nus;
  for (int nu = 2; nu <= 2000; ++nu) nus.push_back(nu);
  for (int k = 1; k <= 120; ++k) nus.push_back(static_cast<int>(std::lround(2000.0 * std::pow(50.0, k / 120.0))));

  std::vector<float> alphas;
  for (int k = 0;; ++k) {
    const double a = 0.5 * std::pow(10.0, -static_cast<double>(k) / per_decade);
    if (a < 1e-12) break;
    alphas.push_back(static_cast<float>(a));
  }

  std::printf("%-14s %-12s %-8s %s\n", "alpha", "max error", "at nu", "limit");
  float bound = alphas.front();
  bool broken = false;
  double worst_above = 0.0, worst_below = 0.0;
  int nu_above = 0, nu_below = 0;
  float alpha_below = 0.0f;
  for (float alpha : alphas) {
    const float p_upper = single(1.0 - wide(alpha) * 0.5);
    const float p_lower = single(wide(alpha) * 0.5);
    const double tail = static_cast<double>(alpha) * 0.5;
    Worst w;
    for (int nu : nus) {
      const float fnu = static_cast<float>(nu);
      const Chi2Search up = chi2_quantile_checked(fnu, p_upper);
      const Chi2Search lo = chi2_quantile_checked(fnu, p_lower);
      if (up.failure == Chi2Failure::none) {
        const double bisection = static_cast<double>(single(wide(fnu) / wide(up.x)));
        const double exact = nu / chi2_quantile_accurate(nu, tail, 1.0 - tail);
        const double e = std::fabs(bisection / exact - 1.0);
        if (e > w.error) w = {e, nu, true};
      }
      if (lo.failure == Chi2Failure::none) {
        const double bisection = static_cast<double>(single(wide(fnu) / wide(lo.x)));
        const double exact = nu / chi2_quantile_accurate(nu, 1.0 - tail, tail);
        const double e = std::fabs(bisection / exact - 1.0);
        if (e > w.error) w = {e, nu, false};
      }
    }
    std::printf("%-14.7g %-12.4g %-8d %s\n", static_cast<double>(alpha), w.error, w.nu,
                w.upper_limit ? "upper" : "lower");
    if (!broken && w.error > 1e-3) {
      broken = true;
      worst_below = w.error;
      nu_below = w.nu;
      alpha_below = alpha;
    }
    if (!broken) {
      bound = alpha;
      if (w.error > worst_above) {
        worst_above = w.error;
        nu_above = w.nu;
      }
    }
  }
  // The fine pass.
  float largest_failing = 0.0f;
  double error_there = 0.0;
  int nu_there = 0;
  double worst_from_bound = 0.0;  // the largest error at and above kBisectionAlphaFloor
  float worst_from_bound_alpha = 0.0f;
  for (double ad = 4e-4; ad >= 2e-5; ad -= 0x1p-26) {
    const float alpha = static_cast<float>(ad);
    const float p_upper = single(1.0 - wide(alpha) * 0.5);
    const float p_lower = single(wide(alpha) * 0.5);
    const double tail = static_cast<double>(alpha) * 0.5;
    for (int nu = 2; nu <= 60; ++nu) {
      const float fnu = static_cast<float>(nu);
      const Chi2Search up = chi2_quantile_checked(fnu, p_upper);
      const Chi2Search lo = chi2_quantile_checked(fnu, p_lower);
      double e = 0.0;
      if (up.failure == Chi2Failure::none)
        e = std::fmax(e, std::fabs(static_cast<double>(single(wide(fnu) / wide(up.x))) /
                                       (nu / chi2_quantile_accurate(nu, tail, 1.0 - tail)) -
                                   1.0));
      if (lo.failure == Chi2Failure::none)
        e = std::fmax(e, std::fabs(static_cast<double>(single(wide(fnu) / wide(lo.x))) /
                                       (nu / chi2_quantile_accurate(nu, 1.0 - tail, tail)) -
                                   1.0));
      if (alpha >= kBisectionAlphaFloor && e > worst_from_bound) {
        worst_from_bound = e;
        worst_from_bound_alpha = alpha;
      }
      if (e > 1e-3 && alpha > largest_failing) {
        largest_failing = alpha;
        error_there = e;
        nu_there = nu;
      }
    }
  }
  std::printf("\nfine pass: largest alpha with an error above 1e-3: %.9g (%.4g, nu = %d);\n"
              "  largest error at or above kBisectionAlphaFloor = %.9g: %.4g (alpha = %.9g)\n",
              static_cast<double>(largest_failing), error_there, nu_there,
              static_cast<double>(kBisectionAlphaFloor), worst_from_bound,
              static_cast<double>(worst_from_bound_alpha));
  std::printf("\ncoarse pass: alpha >= %.9g (float bits 0x%08X) keeps every limit within 1e-3;\n",
              static_cast<double>(bound), std::bit_cast<unsigned>(bound));
  std::printf("  largest error at or above it %.4g (nu = %d); at the next alpha, %.9g, %.4g (nu = %d)\n",
              worst_above, nu_above, static_cast<double>(alpha_below), worst_below, nu_below);
  return 0;
}
