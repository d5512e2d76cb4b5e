// Synthetic series shaped like the cores the program is used on: ages with
// uneven, gamma-distributed steps (mean 2.5 years, shape 2), and values from
// a red-noise AR(1) process with a slow trend.  The AR(1) memory decays with
// the age step (r <- r exp(-dt/tau) + noise), as for a sampled continuous
// process, so uneven spacing gives realistically uneven correlation.
//
// The text is written as the example series is: two comment lines, then one
// pair per line, ages with two decimals and values with four.  The numbers
// come from tests/support/random.h, so the same seed gives the same text with
// every standard library.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "support/random.h"

namespace kelvaron::bench {

// Mean age step of the series, in years: a window of tseg = 20 * kMeanStep
// holds about 21 points, one of 200 * kMeanStep about 201.
constexpr double kMeanStep = 2.5;

inline std::string synthetic_series(int pairs, std::uint64_t seed) {
  test::Random rng(seed);
  const double shape = 2.0;
  const auto step = [&rng, shape] { return rng.gamma(shape, kMeanStep / shape); };
  const double tau = 40.0;     // memory of the red noise, years
  const double sigma = 0.12;   // its standard deviation, permil
  const double trend = -4.0e-6;  // permil per year
  std::string text = "# synthetic core, benthic d18O\n# age [yr BP]   d18O [permil]\n";
  text.reserve(text.size() + static_cast<std::size_t>(pairs) * 24);
  double age = 1.0 + step();
  double r = 0.0;
  char line[64];
  for (int i = 0; i < pairs; ++i) {
    const double dt = step();
    age += dt;
    const double phi = test::exact_ops_exp(-dt / tau);
    r = phi * r + sigma * std::sqrt(1.0 - phi * phi) * rng.normal();
    const double value = 3.2 + trend * age + r;
    const int n = std::snprintf(line, sizeof line, "%10.2f %9.4f\n", age, value);
    text.append(line, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace kelvaron::bench
