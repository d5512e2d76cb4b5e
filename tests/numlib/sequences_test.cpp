// Arithmetic and geometric progressions: lengths, the element-by-element
// head and the doubling blocks (thresholds 16/17 and 4/5), wrap-around, and
// where the rounding of the single-precision and complex forms happens.
#include "numlib/sequences.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "support/fatal_error.h"

namespace kelvaron {
namespace {

const float kU24 = std::ldexp(1.0f, -24);  // half an ulp of 1.0f
const float kU12 = std::ldexp(1.0f, -12);

std::vector<float> floats(std::size_t n, float value) { return std::vector<float>(n, value); }

using Sequences = test::ThrowingErrorHandler;

TEST_F(Sequences, CountsOfZeroOrLessGiveEmptyResultsAndOneGivesFirst) {
  for (std::int32_t n : {0, -3}) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(step_sequence_r(1.0f, 2.0f, n).empty());
    EXPECT_TRUE(step_sequence_d(1.0, 2.0, n).empty());
    EXPECT_TRUE(step_sequence_i(1, 2, n).empty());
    EXPECT_TRUE(ratio_sequence_r(1.0f, 2.0f, n).empty());
    EXPECT_TRUE(ratio_sequence_d(1.0, 2.0, n).empty());
    EXPECT_TRUE(ratio_sequence_i(1, 2, n).empty());
    EXPECT_TRUE(ratio_sequence_c({1.0f, 0.0f}, {2.0f, 0.0f}, n).empty());
  }
  EXPECT_EQ(step_sequence_r(2.5f, 7.0f, 1), floats(1, 2.5f));
  EXPECT_EQ(ratio_sequence_i(-4, 3, 1), std::vector<std::int32_t>{-4});
  EXPECT_EQ(ratio_sequence_c({1.5f, -2.0f}, {0.0f, 1.0f}, 1), (std::vector<std::complex<float>>{{1.5f, -2.0f}}));
}

TEST_F(Sequences, IntegerStepsFillOneToFortyThroughThreeBlocks) {
  std::vector<std::int32_t> expected;
  for (std::int32_t k = 1; k <= 40; ++k) expected.push_back(k);
  EXPECT_EQ(step_sequence_i(1, 1, 40), expected);
}

TEST_F(Sequences, StepSixteenIsARunningSumAndSeventeenUsesBlocks) {
  // first 1, step 2^-24: each running addition is a tie that rounds back to
  // 1, so 16 elements are all 1.  With 17 the blocks add 8 * step = 2^-21 and
  // 16 * step = 2^-20 to the head in one rounding each.
  EXPECT_EQ(step_sequence_r(1.0f, kU24, 16), floats(16, 1.0f));
  const std::vector<float> r = step_sequence_r(1.0f, kU24, 17);
  std::vector<float> expected = floats(8, 1.0f);
  for (int k = 9; k <= 16; ++k) expected.push_back(1.0f + std::ldexp(1.0f, -21));
  expected.push_back(1.0f + std::ldexp(1.0f, -20));
  EXPECT_EQ(r, expected);
}

TEST_F(Sequences, DoubleStepsForTheLogGammaDenominators) {
  // Six elements are a running sum in double, each the previous plus 1 (the
  // denominators x + 1, ..., x + 6 of ln Gamma, which gammln_s forms the same
  // way).  For x = 1.25 * 2^-52 that is not x + k: x + 1 rounds to
  // 1 + 2^-52, and adding 1 gives a tie that rounds to 2, where x + 2 would
  // be 2 + 2^-51.
  const double x = static_cast<double>(std::ldexp(1.25f, -52));
  const std::vector<double> y = step_sequence_d(x + 1.0, 1.0, 6);
  ASSERT_EQ(y.size(), 6u);
  double expected = x + 1.0;
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(y[k], expected) << "k = " << k + 1;
    expected = expected + 1.0;
  }
  EXPECT_EQ(y[1], 2.0);
  EXPECT_NE(y[1], x + 2.0);
}

TEST_F(Sequences, IntegerProgressionsWrapAround) {
  // 8 * 2^28 = 2^31 does not fit: element 9 is -2^31, element 17 is 0.
  const std::vector<std::int32_t> r = step_sequence_i(0, 1 << 28, 20);
  for (std::int32_t k = 1; k <= 20; ++k) {
    const auto wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(k - 1) << 28);
    EXPECT_EQ(r[static_cast<std::size_t>(k - 1)], wrapped) << "k = " << k;
  }
  EXPECT_EQ(r[8], INT32_MIN);
  // Powers of 3 from 3^20 on exceed 2^31 and wrap as unsigned products do.
  const std::vector<std::int32_t> p = ratio_sequence_i(1, 3, 25);
  std::uint32_t power = 1;
  for (std::size_t k = 0; k < 25; ++k, power *= 3u) EXPECT_EQ(p[k], static_cast<std::int32_t>(power)) << k;
}

TEST_F(Sequences, GeometricIntegers) {
  EXPECT_EQ(ratio_sequence_i(1, 2, 5), (std::vector<std::int32_t>{1, 2, 4, 8, 16}));
  EXPECT_EQ(ratio_sequence_i(1, 2, 4), (std::vector<std::int32_t>{1, 2, 4, 8}));
  EXPECT_EQ(ratio_sequence_i(-3, -2, 9), (std::vector<std::int32_t>{-3, 6, -12, 24, -48, 96, -192, 384, -768}));
  EXPECT_EQ(ratio_sequence_d(0.5, 3.0, 6), (std::vector<double>{0.5, 1.5, 4.5, 13.5, 40.5, 121.5}));
}

TEST_F(Sequences, RatioFourIsElementByElementAndFiveUsesBlocksWithTInDouble) {
  // factor f = 1 + 2^-12.  Element by element, element 4 is
  // round(round(f^2) f) = 1 + 3 * 2^-12 + 2^-23.  With blocks, T = f^2 =
  // 1 + 2^-11 + 2^-24 is kept in double, and T * f rounds to
  // 1 + 3 * 2^-12 + 2^-22.  Element 5 is f^4 from T squared in double,
  // 1 + 2^-10 + 3 * 2^-23; squaring a rounded T would give 1 + 2^-10 + 2^-22.
  const float f = 1.0f + kU12;
  const std::vector<float> four = ratio_sequence_r(1.0f, f, 4);
  const std::vector<float> five = ratio_sequence_r(1.0f, f, 5);
  const float e3 = 1.0f + std::ldexp(1.0f, -11);
  EXPECT_EQ(four, (std::vector<float>{1.0f, f, e3, 1.0f + 3 * kU12 + std::ldexp(1.0f, -23)}));
  EXPECT_EQ(five, (std::vector<float>{1.0f, f, e3, 1.0f + 3 * kU12 + std::ldexp(1.0f, -22),
                                      1.0f + std::ldexp(1.0f, -10) + 3 * std::ldexp(1.0f, -23)}));
}

TEST_F(Sequences, ComplexProductsAreFormedInDoubleAndTIsRounded) {
  // factor (1 + 2^-12, 2^-11), first 1.  Element 4 is T * element 2 with
  // T = f^2 rounded: its imaginary part 3 * 2^-11 + 3 * 2^-22 - 2^-34 is a
  // tie that rounds to 0x1.803p-10.  std::complex<float> products, rounding
  // each partial product, give 0x1.802ffep-10 there; keeping T in double
  // would give 0x1.003feep+0 for element 5's real part.
  const std::complex<float> f(1.0f + kU12, std::ldexp(1.0f, -11));
  const std::vector<std::complex<float>> r = ratio_sequence_c({1.0f, 0.0f}, f, 5);
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[1], f);
  EXPECT_EQ(r[3].imag(), 0x1.803p-10f);
  EXPECT_EQ(r[4].real(), 0x1.003fecp+0f);
  EXPECT_EQ(r[4].imag(), 0x1.002ffep-9f);
}

TEST_F(Sequences, ComplexPowersOfI) {
  const std::vector<std::complex<float>> r = ratio_sequence_c({2.0f, 0.0f}, {0.0f, 1.0f}, 9);
  const std::vector<std::complex<float>> expected = {{2, 0}, {0, 2}, {-2, 0}, {0, -2}, {2, 0},
                                                     {0, 2}, {-2, 0}, {0, -2}, {2, 0}};
  ASSERT_EQ(r.size(), expected.size());
  for (std::size_t k = 0; k < r.size(); ++k) {
    EXPECT_EQ(r[k].real(), expected[k].real()) << k;  // -0 and +0 both pass
    EXPECT_EQ(r[k].imag(), expected[k].imag()) << k;
  }
}

TEST_F(Sequences, RatioPerRowKeepsRowsApart) {
  // Rows: 1 * 2^k, 3 * (-1)^k, 0.5 * 10^k; the fourth factor is not used.
  const std::vector<double> first = {1.0, 3.0, 0.5};
  const std::vector<double> factor = {2.0, -1.0, 10.0, 1e300};
  for (std::int32_t n : {3, 4, 5, 11}) {
    SCOPED_TRACE(n);
    const Matrix<double> m = ratio_sequence_dv(view(first), view(factor), n);
    ASSERT_EQ(m.rows, 3);
    ASSERT_EQ(m.cols, n);
    for (std::int32_t k = 1; k <= n; ++k) {
      EXPECT_EQ(m(1, k), std::ldexp(1.0, k - 1));
      EXPECT_EQ(m(2, k), (k % 2 == 1) ? 3.0 : -3.0);
      EXPECT_EQ(m(3, k), ratio_sequence_d(0.5, 10.0, n)[static_cast<std::size_t>(k - 1)]);
    }
  }
  // Columns from a strided view: every other element of (1, 9, 2, 9).
  std::vector<double> spread = {1.0, 9.0, 2.0, 9.0};
  const Matrix<double> m = ratio_sequence_dv(strided(spread, 1, 2, 2), view(factor), 2);
  EXPECT_EQ(m.data, (std::vector<double>{1.0, 2.0, 2.0, -2.0}));
  EXPECT_EQ(ratio_sequence_dv(view(first), view(factor), 0).data.size(), 0u);
}

TEST_F(Sequences, RatioPerRowWithTooFewFactorsStops) {
  const std::vector<double> first = {1.0, 2.0, 3.0};
  const std::vector<double> factor = {2.0, 2.0};
  EXPECT_FATAL_ERROR(ratio_sequence_dv(view(first), view(factor), 5),
                     " nrerror: an assertion failed with this tag:ratio_sequence_dv", "program terminated by assert1");
}

}  // namespace
}  // namespace kelvaron
