// The array helpers: results, thresholds between the element-by-element and
// the pairwise methods, scan orders and ties, where rounding happens, and
// the stops of the checked routines.
#include "numlib/array_helpers.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/fp_model.h"
#include "support/fatal_error.h"
#include "support/numerical_stop.h"

namespace kelvaron {
namespace {

using cfloat = std::complex<float>;
using cdouble = std::complex<double>;

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Gives a read-only view of a vector without copying it. The view does not keep the vector alive:
// one made from a temporary is good until the end of the full expression, which covers the call it
// is passed to, but it must not be stored.
template <class T>
ArrayView<const T> cv(const std::vector<T>& v) {
  return view(v);
}

// A rows x cols float matrix holding 10 i + j at (i, j).
Matrix<float> numbered(std::int32_t rows, std::int32_t cols) {
  // The two digits name the row and the column, so a misplaced element shows where it came from.
  // The data lie column by column: a 2 x 2 matrix holds 11, 21, 12, 22.
  Matrix<float> m(rows, cols);
  for (std::int32_t j = 1; j <= cols; ++j)
    for (std::int32_t i = 1; i <= rows; ++i) m(i, j) = static_cast<float>(10 * i + j);
  return m;
}

// Failures raise through the throwing handler; only the lack of memory,
// provoked by limiting the address space, stops a child process.
using Reallocate = test::ThrowingErrorHandler;
using ArrayHelperStops = test::ThrowingErrorHandler;

// ---- copy and exchange ----------------------------------------------------

TEST(CopyPrefix, CopiesTheShorterLengthAndCountsTheRest) {
  struct Case {
    std::vector<float> src;
    std::size_t dest_size;
    std::int32_t copied, not_copied;
  };
  const std::vector<Case> cases = {
      {{1, 2, 3, 4, 5}, 3, 3, 2},
      {{1, 2}, 3, 2, 0},
      {{}, 2, 0, 0},
      {{7}, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src.size());
    // Filled with -1, which no source holds, so that an element written beyond the copied part
    // shows. The counts start at -9 for the same reason: a count that is never set cannot pass.
    std::vector<float> dest(c.dest_size, -1.0f);
    std::int32_t copied = -9, not_copied = -9;
    copy_prefix_r(cv(c.src), view(dest), copied, not_copied);
    EXPECT_EQ(copied, c.copied);
    EXPECT_EQ(not_copied, c.not_copied);
    for (std::size_t i = 0; i < dest.size(); ++i)
      EXPECT_EQ(dest[i], i < c.src.size() ? c.src[i] : -1.0f) << i;
  }
  std::vector<double> dd(2);
  std::vector<std::int32_t> di(4, 0);
  std::int32_t copied = 0, not_copied = 0;
  // Three values into two places leave one over, and two values into four places leave the last
  // two as they were.
  copy_prefix_d(cv(std::vector<double>{0.5, 1.5, 2.5}), view(dd), copied, not_copied);
  EXPECT_EQ(dd, (std::vector<double>{0.5, 1.5}));
  EXPECT_EQ(not_copied, 1);
  copy_prefix_i(cv(std::vector<std::int32_t>{4, 5}), view(di), copied, not_copied);
  EXPECT_EQ(di, (std::vector<std::int32_t>{4, 5, 0, 0}));
}

TEST(Exchange, ScalarsVectorsAndMatrices) {
  std::int32_t i1 = 1, i2 = 2;
  exchange_i(i1, i2);
  EXPECT_EQ(i1, 2);
  cdouble z1(1, 2), z2(3, 4);
  exchange_z(z1, z2);
  EXPECT_EQ(z1, cdouble(3, 4));

  // Every other element of a against b: the skipped ones stay.
  std::vector<float> a = {1, -1, 2, -1, 3};
  std::vector<float> b = {7, 8, 9};
  // The view starts at element 1 and takes 3 elements in steps of 2, that is elements 1, 3 and 5.
  // The -1 values in between are not part of it.
  exchange_rv(strided(a, 1, 3, 2), view(b));
  EXPECT_EQ(a, (std::vector<float>{7, -1, 8, -1, 9}));
  EXPECT_EQ(b, (std::vector<float>{1, 2, 3}));

  // The marked entries lie on opposite sides of the diagonal, so an exchange that mixed up rows
  // and columns would put them in the wrong places.
  Matrix<cfloat> m1(2, 2), m2(2, 2);
  m1(1, 2) = {1, 1};
  m2(2, 1) = {2, 2};
  exchange_cm(view(m1), view(m2));
  EXPECT_EQ(m1(2, 1), cfloat(2, 2));
  EXPECT_EQ(m2(1, 2), cfloat(1, 1));
}

TEST(Exchange, ShapesThatDisagreeExchangeOnlyTheCommonPart) {
  // Never beyond either view: the guard after the short view is untouched.
  std::vector<cfloat> shortv = {{1, 0}, {2, 0}, {99, 99}};
  std::vector<cfloat> longv = {{5, 0}, {6, 0}, {7, 0}};
  exchange_cv(ArrayView<cfloat>{shortv.data(), 2}, view(longv));
  EXPECT_EQ(shortv, (std::vector<cfloat>{{5, 0}, {6, 0}, {99, 99}}));
  EXPECT_EQ(longv, (std::vector<cfloat>{{1, 0}, {2, 0}, {7, 0}}));

  // The common part is the leading 2 x 2 block. The 9 at (3, 3) lies outside it and must stay.
  Matrix<cdouble> big(3, 3), small(2, 2);
  big(3, 3) = {9, 9};
  small(1, 1) = {1, 1};
  exchange_zm(view(big), view(small));
  EXPECT_EQ(big(1, 1), cdouble(1, 1));
  EXPECT_EQ(big(3, 3), cdouble(9, 9));
}

TEST(Exchange, MaskedFormsFollowTheMask) {
  float x = 1, y = 2;
  exchange_masked_r(x, y, 0);
  EXPECT_EQ(x, 1.0f);
  exchange_masked_r(x, y, 1);
  EXPECT_EQ(x, 2.0f);

  std::vector<float> a = {1, 2, 3, 4}, b = {5, 6, 7, 8};
  exchange_masked_rv(view(a), view(b), cv(std::vector<logical>{1, 0, 0, 1}));
  EXPECT_EQ(a, (std::vector<float>{5, 2, 3, 8}));
  EXPECT_EQ(b, (std::vector<float>{1, 6, 7, 4}));
  // A mask longer than the vectors visits only what they hold.
  std::vector<float> c = {1, 2}, d = {3, 4, 100};
  exchange_masked_rv(view(c), ArrayView<float>{d.data(), 2}, cv(std::vector<logical>{1, 1, 1}));
  EXPECT_EQ(d, (std::vector<float>{1, 2, 100}));

  // Only (2, 1) is exchanged, the second element of the data. The 21 moves to m2 and the 0 of the
  // new matrix comes back.
  Matrix<float> m1 = numbered(2, 2), m2(2, 2);
  Matrix<logical> mask(2, 2);
  mask(2, 1) = 1;
  exchange_masked_rm(view(m1), view(m2), view(std::as_const(mask)));
  EXPECT_EQ(m1.data, (std::vector<float>{11, 0, 12, 22}));
  EXPECT_EQ(m2.data, (std::vector<float>{0, 21, 0, 0}));
}

// ---- reallocation ---------------------------------------------------------

TEST_F(Reallocate, KeepsTheOverlapAndReleasesTheOldArray) {
  std::vector<float> v = {1, 2, 3, 4};
  // The vector is handed over by move and the result assigned back, the usual way to resize in
  // place. Only the first four elements are compared; the two added ones have no value to rely on
  // here.
  v = reallocate_rv(std::move(v), 6);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(std::vector<float>(v.begin(), v.begin() + 4), (std::vector<float>{1, 2, 3, 4}));

  std::vector<std::int32_t> old = {1, 2, 3, 4};
  std::vector<std::int32_t> shrunk = reallocate_iv(std::move(old), 2);
  EXPECT_EQ(shrunk, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(old.capacity(), 0u);  // released, not merely emptied

  // No old array: a new one of the asked size; a negative size counts as 0.
  EXPECT_EQ(reallocate_hv(std::vector<char>(), 5).size(), 5u);
  EXPECT_EQ(reallocate_hv(std::vector<char>{'a', 'b'}, -3).size(), 0u);
}

TEST_F(Reallocate, MatricesKeepTheLeadingRowsOfTheLeadingColumns) {
  // Rows shrink while columns grow, so elements must be carried over by row and column, not by
  // position: (1, 2) is the fourth element with three rows and the third with two.
  Matrix<float> m = reallocate_rm(numbered(3, 2), 2, 4);
  ASSERT_EQ(m.rows, 2);
  ASSERT_EQ(m.cols, 4);
  EXPECT_EQ(m(1, 1), 11.0f);
  EXPECT_EQ(m(2, 1), 21.0f);
  EXPECT_EQ(m(1, 2), 12.0f);
  EXPECT_EQ(m(2, 2), 22.0f);

  Matrix<std::int32_t> im(2, 2);
  im(2, 2) = 7;
  Matrix<std::int32_t> bigger = reallocate_im(std::move(im), 3, 3);
  EXPECT_EQ(bigger(2, 2), 7);
  EXPECT_EQ(im.data.capacity(), 0u);
  // A negative number of rows counts as 0, so the four columns hold nothing.
  EXPECT_EQ(reallocate_im(Matrix<std::int32_t>(), -1, 4).data.size(), 0u);
}

// Builds the expected message from the routine's name; the leading blank belongs to it.
std::string allocation_line(const std::string& name) {
  return " nrerror: " + name + ": problem in attempt to allocate memory";
}

TEST_F(Reallocate, SizesNoVectorCanHoldStopTheRun) {
  // (2^31 - 1)^2 elements exceed what a vector can address at all.
  const std::int32_t huge = std::numeric_limits<std::int32_t>::max();
  // About 4.6e18 elements of 4 bytes are 1.8e19 bytes, twice what a signed 64-bit size can
  // express. The request fails at once whatever memory the machine has, so no limit has to be set
  // first.
  EXPECT_FATAL_ERROR(reallocate_rm(Matrix<float>(), huge, huge), allocation_line("reallocate_rm"),
                     "program terminated by nrerror");
  EXPECT_FATAL_ERROR(reallocate_im(Matrix<std::int32_t>(2, 2), huge, huge), allocation_line("reallocate_im"),
                     "program terminated by nrerror");
}

// Limits the address space of the (death-test) process to what it uses now
// plus 256 MiB, so that a larger allocation fails for certain.
void limit_address_space() {
  // The first number in statm is the size of the process's address space in pages, hence the
  // multiplication by the page size.
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  const auto bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  rlimit lim{};
  getrlimit(RLIMIT_AS, &lim);
  // Only the soft limit changes. The hard limit stays as getrlimit returned it, because an
  // ordinary process may lower the soft limit freely but cannot raise the hard one.
  lim.rlim_cur = bytes + (rlim_t{256} << 20);
  setrlimit(RLIMIT_AS, &lim);
}

TEST_F(Reallocate, MemoryThatCannotBeObtainedStopsTheRun) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves address space of its own";
#endif
  const std::int32_t huge = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  // The requests are far above the 256 MiB allowed: about 8 GiB for the floats and integers, 2 GiB
  // for the characters and 16 GiB for the matrix. Its 65536 x 65536 elements are 2^32, which a
  // 32-bit product would wrap to 0, and then nothing would fail.
  const std::vector<Case> cases = {
      {"reallocate_rv", [huge] { reallocate_rv(std::vector<float>{1, 2}, huge); }},
      {"reallocate_iv", [huge] { reallocate_iv(std::vector<std::int32_t>(), huge); }},
      {"reallocate_hv", [huge] { reallocate_hv(std::vector<char>(3), huge); }},
      {"reallocate_rm", [] { reallocate_rm(Matrix<float>(), 1 << 16, 1 << 16); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit is set inside the tested statement, so it holds in the child process only. Set
    // outside, it would stay in force for the tests that follow.
    EXPECT_NUMERICAL_STOP((limit_address_space(), c.call()), allocation_line(c.name), "program terminated by nrerror");
  }
}

// ---- index searches -------------------------------------------------------

TEST(IndexSearch, FirstTrueIndex) {
  // The index counts from 1. With no true element the result is one past the end, 3 for two
  // elements and 1 for an empty mask, so a caller must compare it with the size before using it.
  EXPECT_EQ(first_true_index(cv(std::vector<logical>{0, 1, 1})), 2);
  EXPECT_EQ(first_true_index(cv(std::vector<logical>{0, 0})), 3);
  EXPECT_EQ(first_true_index(cv(std::vector<logical>{})), 1);
  EXPECT_EQ(first_true_index(cv(std::vector<logical>{1})), 1);
}

TEST(IndexSearch, MaxAndMinScanBackwardsTakingTiesAndNaNs) {
  struct Case {
    const char* name;
    std::vector<float> x;
    std::int32_t max_index, min_index;
  };
  const float big = std::numeric_limits<float>::max();
  // Traced for {5, 7, NaN}: the NaN is taken first, then 7 replaces it in both searches; 5 loses
  // to 7 for the maximum and beats it for the minimum, giving 2 and 1. An index of 0 does not mean
  // an empty vector alone: with -Inf throughout, nothing reaches the maximum's start value, and
  // with +Inf throughout, nothing reaches the minimum's.
  const std::vector<Case> cases = {
      {"ties go to the lowest index", {1, 3, 3, 2}, 2, 1},
      {"equal minima", {2, 1, 1}, 1, 2},
      {"empty", {}, 0, 0},
      {"all -Inf", {-kInf, -kInf}, 0, 1},
      {"all +Inf", {kInf, kInf}, 1, 0},
      {"-Inf before a finite value", {-kInf, 2}, 2, 1},
      // The start values themselves are taken (>= and <=).
      {"the most negative float", {-big, -kInf}, 1, 2},
      {"the largest float", {kInf, big}, 1, 2},
      // A NaN is unordered with everything: it is taken, then so is the
      // element before it, which becomes the best whatever its size.
      {"NaN last", {5, 7, kNaN}, 2, 1},
      {"NaN hides the maximum behind it", {3, kNaN, 9}, 1, 1},
      {"the scan starts afresh before a NaN", {1, 9, 0, kNaN}, 2, 3},
      {"NaN first", {kNaN, 5, 7}, 1, 1},
      {"one element", {4}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(max_index_r(cv(c.x)), c.max_index);
    EXPECT_EQ(min_index_r(cv(c.x)), c.min_index);
  }
}

TEST(IndexSearch, IntegerMaximum) {
  const std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(max_index_i(cv(std::vector<std::int32_t>{3, 7, 7, -1})), 2);
  // No integer lies below the lowest one, so unlike the float search this one finds an element in
  // any vector that has one; 0 is left for the empty vector.
  EXPECT_EQ(max_index_i(cv(std::vector<std::int32_t>{lowest, lowest})), 1);
  EXPECT_EQ(max_index_i(cv(std::vector<std::int32_t>{})), 0);
}

// ---- cumulative -----------------------------------------------------------

TEST(Cumulative, TwentyOnesThroughThePairwisePath) {
  // Small whole numbers add exactly in float in any order, so this checks which elements are
  // paired and where the sums go, not the rounding.
  const std::vector<float> r = running_sum_r(cv(std::vector<float>(20, 1.0f)));
  ASSERT_EQ(r.size(), 20u);
  for (std::size_t k = 0; k < 20; ++k) EXPECT_EQ(r[k], static_cast<float>(k + 1));
  EXPECT_TRUE(running_sum_r(cv(std::vector<float>{})).empty());
  EXPECT_EQ(running_sum_r(cv(std::vector<float>{2}), 0.5f), (std::vector<float>{2.5f}));
}

TEST(Cumulative, SumsPairUpFromSixteenElements) {
  // 1 followed by e = 2^-24: adding e to 1 is a tie that rounds back to 1,
  // so a running sum stays 1.  Pairwise, the pairs e + e = 2^-23 are added
  // to 1 exactly, and element 16 is 1 + 7 * 2^-23.
  const float e = std::ldexp(1.0f, -24);
  std::vector<float> x(15, e);
  x[0] = 1.0f;
  EXPECT_EQ(running_sum_r(cv(x)), std::vector<float>(15, 1.0f));
  // The sixteenth element switches the method: the same leading values now give other sums.
  x.push_back(e);
  const std::vector<float> r = running_sum_r(cv(x));
  EXPECT_EQ(r[0], 1.0f);
  EXPECT_EQ(r[1], 1.0f);          // the pair 1 + e rounds to 1
  EXPECT_EQ(r[3], 1.0f + 2 * e);  // 1 + (e + e)
  // Of the eight pairs, the first rounds to 1 and the other seven bring 2e each.
  EXPECT_EQ(r[15], 1.0f + 14 * e);
}

TEST(Cumulative, StartValuesAndIntegerWrapAround) {
  const std::int32_t top = std::numeric_limits<std::int32_t>::max();
  // The lengths just below, at and just above the switch to pairs; 17 also leaves an odd element
  // at the end.
  for (std::size_t n : {15u, 16u, 17u}) {
    SCOPED_TRACE(n);
    std::vector<std::int32_t> x(n, 1);
    // Starting two below the largest integer, the first two sums still fit and the third wraps to
    // the lowest integer.
    const std::vector<std::int32_t> r = running_sum_i(cv(x), top - 2);
    for (std::size_t k = 0; k < n; ++k) {
      // The expected value is formed in unsigned arithmetic, since a signed sum beyond the range
      // would be undefined; the cast back reduces it modulo 2^32.
      const auto wrapped = static_cast<std::int32_t>(static_cast<std::uint32_t>(top - 2) + k + 1);
      EXPECT_EQ(r[k], wrapped) << k;
    }
  }
  // The start value is a factor of the first element: 0.5 x 2 = 1, then 1 x 3 = 3 and 3 x 4 = 12.
  EXPECT_EQ(running_product_r(cv(std::vector<float>{2, 3, 4}), 0.5f), (std::vector<float>{1, 3, 12}));
}

TEST(Cumulative, ProductsPairUpFromEightElements) {
  // Powers of 1.3f: seven factors are multiplied one by one; with eight the
  // even elements are powers of the rounded square p = 1.3f * 1.3f, and the
  // last one differs from the running product.
  const float c = 1.3f;
  std::vector<float> sequential;
  float e = 1.0f;
  // Each product is formed in double and rounded to float before the next factor, as a running
  // product in float would be.
  for (int k = 0; k < 8; ++k) sequential.push_back(e = single(wide(e) * wide(c)));

  EXPECT_EQ(running_product_r(cv(std::vector<float>(7, c))),
            std::vector<float>(sequential.begin(), sequential.begin() + 7));
  const std::vector<float> r = running_product_r(cv(std::vector<float>(8, c)));
  const float p = single(wide(c) * wide(c));
  // The even elements are a running product of p in its turn, rounded at each step.
  const float p2 = single(wide(p) * wide(p)), p3 = single(wide(p2) * wide(p)), p4 = single(wide(p3) * wide(p));
  EXPECT_EQ(r[1], p);
  EXPECT_EQ(r[5], p3);
  // An odd element is the even one before it times its own factor: element 7 is p3 times c.
  EXPECT_EQ(r[6], single(wide(p3) * wide(c)));
  EXPECT_EQ(r[7], p4);
  // The two methods must really differ for this factor; otherwise the equalities above could not
  // tell which one ran.
  EXPECT_NE(r[7], sequential[7]);
}

// ---- polynomials ----------------------------------------------------------

TEST(Polynomial, ValuesAtOnePoint) {
  // The constant term comes first: 1 + 2 x 2 + 3 x 4 = 17.
  EXPECT_EQ(polynomial_at_r(2.0f, cv(std::vector<float>{1, 2, 3})), 17.0f);
  EXPECT_EQ(polynomial_at_r(1.0f, cv(std::vector<float>(8, 1.0f))), 8.0f);  // pairwise
  EXPECT_EQ(polynomial_at_r(5.0f, cv(std::vector<float>{})), 0.0f);
  // sum k 2^(k-1), k = 1..8, = 7 * 2^8 + 1, with seven and nine terms too.
  EXPECT_EQ(polynomial_at_d(2.0, cv(std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8})), 1793.0);
  // The general form is (n - 1) 2^n + 1 for n terms: 769 for seven and 4097 for nine. Whole
  // numbers this small are exact in double, so both methods must give them.
  EXPECT_EQ(polynomial_at_d(2.0, cv(std::vector<double>{1, 2, 3, 4, 5, 6, 7})), 6.0 * 128 + 1);
  EXPECT_EQ(polynomial_at_d(2.0, cv(std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9})), 8.0 * 512 + 1);
  // 1 + 2i + 3i^2 and 1 + i + ... + i^7 (pairwise).
  EXPECT_EQ(polynomial_at_cr({0, 1}, cv(std::vector<float>{1, 2, 3})), cfloat(-2, 2));
  EXPECT_EQ(polynomial_at_cr({0, 1}, cv(std::vector<float>(8, 1.0f))), cfloat(0, 0));
  // The coefficients are complex as well: (1 + i) + 2i x i = -1 + i. On the next line, nine
  // coefficients i at 2 give (2^9 - 1) i = 511i.
  EXPECT_EQ(polynomial_at_cc({0, 1}, cv(std::vector<cfloat>{{1, 1}, {0, 2}})), cfloat(-1, 1));
  EXPECT_EQ(polynomial_at_cc({2, 0}, cv(std::vector<cfloat>(9, {0, 1}))), cfloat(0, 511));
}

TEST(Polynomial, HornerStaysInDoubleUpToSevenCoefficientsAndFoldsFromEight) {
  const float x = 1.1f;
  // Both helpers evaluate a polynomial whose coefficients are all 1, starting from the leading
  // one. This one rounds once at the end, the next one at every step.
  auto horner_double = [x](std::size_t n) {
    double v = 1.0;
    for (std::size_t i = 1; i < n; ++i) v = wide(x) * v + 1.0;
    return single(v);
  };
  auto horner_float = [x](std::size_t n) {
    float v = 1.0f;
    for (std::size_t i = 1; i < n; ++i) v = single(wide(x) * wide(v) + 1.0);
    return v;
  };
  // Seven ones: Horner in double, not rounded at each step.
  const float seven = polynomial_at_r(x, cv(std::vector<float>(7, 1.0f)));
  EXPECT_EQ(seven, horner_double(7));
  // Shows that 1.1f tells the two ways of rounding apart, without which the equality above would
  // prove little.
  EXPECT_NE(seven, horner_float(7));
  // Eight ones: three folds; w is rounded, the powers x, x^2, x^4 are not.
  const float w1 = single(1.0 + wide(x));
  const double x2 = wide(x) * wide(x);
  const float w2 = single(wide(w1) + x2 * wide(w1));
  const float eight = polynomial_at_r(x, cv(std::vector<float>(8, 1.0f)));
  EXPECT_EQ(eight, single(wide(w2) + (x2 * x2) * wide(w2)));
  EXPECT_NE(eight, horner_double(8));
}

TEST(Polynomial, OneValueIsFormedInDoubleBeforeRounding) {
  // -1 + (1 + 2^-12) x at x = 1 + 2^-12 is 2^-11 + 2^-24 exactly; rounding
  // the product first would lose the 2^-24.
  const float x = 1.0f + std::ldexp(1.0f, -12);
  // The product is 1 + 2^-11 + 2^-24, one bit more than a float holds. Rounded on its own it would
  // be 1 + 2^-11, and the sum would end at 2^-11.
  EXPECT_EQ(polynomial_at_r(x, cv(std::vector<float>{-1.0f, x})), std::ldexp(1.0f, -11) + std::ldexp(1.0f, -24));
}

TEST(Polynomial, VectorsUseHornerUnlessThereAreAtLeastAsManyCoefficientsAsPoints) {
  const float x = 1.1f;
  const std::vector<float> ones8(8, 1.0f);
  const float folded = polynomial_at_r(x, cv(ones8));
  double h = 1.0;
  for (int i = 1; i < 8; ++i) h = wide(x) * h + 1.0;
  const float horner = single(h);
  // The two methods must disagree at this point, or the next checks could not show which one a
  // vector takes.
  ASSERT_NE(folded, horner);

  // Eight coefficients for eight points fold, point by point as for a single value. With a ninth
  // point the coefficients are fewer than the points, and Horner's method is used instead.
  EXPECT_EQ(polynomial_at_rv(cv(std::vector<float>(8, x)), cv(ones8)), std::vector<float>(8, folded));
  EXPECT_EQ(polynomial_at_rv(cv(std::vector<float>(9, x)), cv(ones8)), std::vector<float>(9, horner));
  EXPECT_EQ(polynomial_at_rv(cv(std::vector<float>{1, 2}), cv(std::vector<float>{})), (std::vector<float>{0, 0}));
  EXPECT_EQ(polynomial_at_dv(cv(std::vector<double>{2, -1}), cv(std::vector<double>{1, 2, 3})),
            (std::vector<double>{17, 2}));

  // Masked: eight of nine points are one vector of eight, so they fold.
  std::vector<logical> mask(9, 1);
  // Leaving out one point brings the count that matters from nine to eight. If the whole length
  // decided, Horner's values would come out.
  mask[4] = 0;
  std::vector<float> expected(9, folded);
  expected[4] = 0.0f;
  EXPECT_EQ(polynomial_at_masked_rv(cv(std::vector<float>(9, x)), cv(ones8), cv(mask)), expected);
  // The mask is shorter than the points: the third point has no mask element and keeps 0, like the
  // first, whose mask is 0. The second gives 1 + 3 = 4.
  EXPECT_EQ(polynomial_at_masked_dv(cv(std::vector<double>{2, 3, 4}), cv(std::vector<double>{1, 1}),
                                    cv(std::vector<logical>{0, 1})),
            (std::vector<double>{0, 4, 0}));
}

TEST(PolynomialPartials, SyntheticDivision) {
  // Each element is the one before it times 2 plus the next coefficient: 1, then 1 x 2 + 2 = 4,
  // then 4 x 2 + 3 = 11. The leading coefficient comes first here, the reverse of polynomial_at_r,
  // which gives 17 for the same numbers.
  EXPECT_EQ(polynomial_partials_r(cv(std::vector<float>{1, 2, 3}), 2.0f), (std::vector<float>{1, 4, 11}));
  EXPECT_TRUE(polynomial_partials_r(cv(std::vector<float>{}), 2.0f).empty());
  // Nine integer coefficients through the pairwise path, exact.
  std::vector<float> a = {3, -1, 4, 1, -5, 9, 2, -6, 5};
  // The plain recurrence gives the reference. Its values are whole numbers small enough to be
  // exact in float, so pairing must not change them.
  std::vector<float> expected = {a[0]};
  for (std::size_t i = 1; i < a.size(); ++i) expected.push_back(2.0f * expected.back() + a[i]);
  EXPECT_EQ(polynomial_partials_r(cv(a), 2.0f), expected);
  // b u + a in one rounding: (1 + 2^-12)^2 - 1 keeps its 2^-24.
  const float b = 1.0f + std::ldexp(1.0f, -12);
  EXPECT_EQ(polynomial_partials_r(cv(std::vector<float>{b, -1.0f}), b)[1],
            std::ldexp(1.0f, -11) + std::ldexp(1.0f, -24));
  // 1 + i + i^2 + ...: 1, 1 + i, i, 0, repeating, pairwise from 8 on.
  const std::vector<cfloat> u = polynomial_partials_c(cv(std::vector<cfloat>(9, {1, 0})), {0, 1});
  const std::vector<cfloat> cycle = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
  ASSERT_EQ(u.size(), 9u);
  for (std::size_t k = 0; k < 9; ++k) EXPECT_EQ(u[k], cycle[k % 4]) << k;
}

TEST(PolynomialPartials, PairwiseFromEightWithTheSquareRoundedAsAnArgument) {
  // Ones at b = 3.3f.  The even elements come from t(j) = b + 1 with b^2
  // rounded to float: element 4 = round(b^2) t(1) + t(2).
  const float b = 3.3f;
  // The element-by-element reference: product and sum are formed in double and rounded once for
  // each element.
  std::vector<float> sequential = {1.0f};
  for (int i = 1; i < 8; ++i) sequential.push_back(single(wide(b) * wide(sequential.back()) + 1.0));
  EXPECT_EQ(polynomial_partials_r(cv(std::vector<float>(7, 1.0f)), b),
            std::vector<float>(sequential.begin(), sequential.begin() + 7));
  const std::vector<float> u = polynomial_partials_r(cv(std::vector<float>(8, 1.0f)), b);
  const float t = single(wide(b) + 1.0);
  const float b2 = single(wide(b) * wide(b));
  EXPECT_EQ(u[1], t);
  // With ones throughout, t(1) and t(2) are the same t, so element 4 is b2 x t + t, rounded once.
  EXPECT_EQ(u[3], single(wide(b2) * wide(t) + wide(t)));
  // Fails if this value of b could not separate the pairwise result from the plain recurrence.
  EXPECT_NE(u[3], sequential[3]);
}

// ---- roots of unity -------------------------------------------------------

TEST(UnityRoots, FourthRoots) {
  const std::vector<cfloat> z = unity_roots_c(4, 4);
  const std::vector<cfloat> expected = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  ASSERT_EQ(z.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    // Compared within a tolerance because the float 2 pi is about 1.7e-7 too large: the angles
    // miss the quarter turns slightly and the zeros come out as tiny numbers.
    EXPECT_NEAR(z[k].real(), expected[k].real(), 2e-7) << k;
    EXPECT_NEAR(z[k].imag(), expected[k].imag(), 2e-7) << k;
  }
  // The second argument is how many roots to return. None gives an empty vector, and the first
  // root is exactly 1 without any rounding.
  EXPECT_TRUE(unity_roots_c(4, 0).empty());
  EXPECT_EQ(unity_roots_c(4, 1), (std::vector<cfloat>{{1, 0}}));
}

TEST(UnityRoots, ProductsUseTheCosineAndSineBeforeRounding) {
  // z(4) = z(3) z(2), where z(3) comes from theta = 2 (2 pi / 4) with the
  // float 2 pi; rounding its cosine and sine first changes z(4)'s real part.
  const double theta1 = 1.0 * (wide(6.2831855f) / 4.0);
  const double theta2 = 2.0 * (wide(6.2831855f) / 4.0);
  // The second root is rounded before it enters the product, while c and s stay in double. The
  // expected fourth root mixes the two precisions in just this way.
  const float z2r = single(std::cos(theta1)), z2i = single(std::sin(theta1));
  const double c = std::cos(theta2), s = std::sin(theta2);
  const std::vector<cfloat> z = unity_roots_c(4, 4);
  EXPECT_EQ(z[1], cfloat(z2r, z2i));
  EXPECT_EQ(z[2], cfloat(single(c), single(s)));
  EXPECT_EQ(z[3], cfloat(single(c * wide(z2r) - s * wide(z2i)), single(c * wide(z2i) + s * wide(z2r))));
  // Rounding c and s first would give another real part, so the equality above does settle the
  // order of the steps.
  EXPECT_NE(z[3].real(), single(wide(single(c)) * wide(z2r) - wide(single(s)) * wide(z2i)));
}

TEST(UnityRoots, MoreRootsThanNGoAroundAgain) {
  const std::vector<cfloat> z = unity_roots_c(3, 7);
  ASSERT_EQ(z.size(), 7u);
  // Each root from the fourth on is compared with the one three places earlier, a full turn back.
  // The tolerance is wider than for the fourth roots because the error of the angle and the
  // rounding of the products build up.
  for (std::size_t k = 3; k < 7; ++k) {
    EXPECT_NEAR(z[k].real(), z[k - 3].real(), 1e-6) << k;
    EXPECT_NEAR(z[k].imag(), z[k - 3].imag(), 1e-6) << k;
  }
}

// ---- outer operations -----------------------------------------------------

TEST(Outer, OneRowPerElementOfAOneColumnPerElementOfB) {
  // The lengths differ, so rows and columns that were exchanged would show in the shape.
  const std::vector<float> a = {1, 2, 3}, b = {4, 8};
  const Matrix<float> p = outer_product_r(cv(a), cv(b));
  ASSERT_EQ(p.rows, 3);
  ASSERT_EQ(p.cols, 2);
  EXPECT_EQ(p.data, (std::vector<float>{4, 8, 12, 8, 16, 24}));  // column by column
  // Divides a by b: the first column is 1/4, 2/4 and 3/4. The divisors are powers of two, so the
  // quotients are exact.
  EXPECT_EQ(outer_quotient_r(cv(a), cv(b)).data, (std::vector<float>{0.25f, 0.5f, 0.75f, 0.125f, 0.25f, 0.375f}));
  EXPECT_EQ(outer_sum_r(cv(a), cv(b)).data, (std::vector<float>{5, 6, 7, 9, 10, 11}));
  EXPECT_EQ(outer_difference_r(cv(a), cv(b)).data, (std::vector<float>{-3, -2, -1, -7, -6, -5}));
  EXPECT_EQ(outer_product_d(cv(std::vector<double>{0.5}), cv(std::vector<double>{3, 5})).data,
            (std::vector<double>{1.5, 2.5}));
  EXPECT_EQ(outer_difference_d(cv(std::vector<double>{1}), cv(std::vector<double>{0.25})).data,
            (std::vector<double>{0.75}));
  const std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
  // The lowest integer minus 1 wraps around to the largest.
  EXPECT_EQ(outer_difference_i(cv(std::vector<std::int32_t>{lowest, 5}), cv(std::vector<std::int32_t>{1})).data,
            (std::vector<std::int32_t>{std::numeric_limits<std::int32_t>::max(), 4}));
  // Bit by bit: 3 AND 1 is 1, 2 AND 1 is 0.
  EXPECT_EQ(outer_and(cv(std::vector<logical>{1, 0, 3, 2}), cv(std::vector<logical>{1})).data,
            (std::vector<logical>{1, 0, 1, 0}));
  // An empty a gives no rows, and so no elements, although b has two.
  EXPECT_EQ(outer_sum_r(cv(std::vector<float>{}), cv(b)).data.size(), 0u);
}

// ---- scatter --------------------------------------------------------------

TEST(Scatter, AddsAndTakesMaximaSkippingIndicesOutsideTheDestination) {
  std::vector<float> dest = {0, 0, 0};
  // The indices count from 1 and may repeat: element 3 receives 2 and then 3, which makes 5. The 4
  // aimed at index 7 is dropped.
  scatter_add_r(view(dest), cv(std::vector<float>{1, 2, 3, 4}), cv(std::vector<std::int32_t>{1, 3, 3, 7}));
  EXPECT_EQ(dest, (std::vector<float>{1, 0, 5}));

  std::vector<double> dd = {1, 1};
  // Indices 0 and -1 are skipped as well; only the 7 is added, to the second element.
  scatter_add_d(view(dd), cv(std::vector<double>{5, 6, 7}), cv(std::vector<std::int32_t>{0, -1, 2}));
  EXPECT_EQ(dd, (std::vector<double>{1, 8}));

  std::vector<float> m = {0, 5, 0};
  // What is already there takes part in the maximum: the 5 stays against a 4, while the first
  // element rises from 0 to 2 and then to 3. The 9 is aimed past the end and dropped.
  scatter_max_r(view(m), cv(std::vector<float>{2, 4, 3, 9}), cv(std::vector<std::int32_t>{1, 2, 1, 4}));
  EXPECT_EQ(m, (std::vector<float>{3, 5, 0}));
  std::vector<double> md = {-1};
  scatter_max_d(view(md), cv(std::vector<double>{-2, 0.5}), cv(std::vector<std::int32_t>{1, 1}));
  EXPECT_EQ(md, (std::vector<double>{0.5}));
}

// ---- diagonal, identity, masks --------------------------------------------

TEST(Diagonal, UpdatesReadsAndWrites) {
  // Two rows and three columns have a diagonal of two, so the vectors hold two elements: 11 + 1 =
  // 12 and 22 + 2 = 24, then 12 x 2 = 24 and 24 x 0.5 = 12.
  Matrix<float> m = numbered(2, 3);
  diagadd_rv(view(m), cv(std::vector<float>{1, 2}));
  EXPECT_EQ(m(1, 1), 12.0f);
  EXPECT_EQ(m(2, 2), 24.0f);
  diagmult_rv(view(m), cv(std::vector<float>{2, 0.5f}));
  EXPECT_EQ(m(1, 1), 24.0f);
  EXPECT_EQ(m(2, 2), 12.0f);
  diagadd_rs(view(m), 1.0f);
  diagmult_rs(view(m), 2.0f);
  // (24 + 1) x 2 = 50, and below (12 + 1) x 2 = 26.
  EXPECT_EQ(m(1, 1), 50.0f);
  EXPECT_EQ(m(2, 2), 26.0f);
  EXPECT_EQ(m(1, 3), 13.0f);  // off the diagonal nothing moves

  put_diag_rs(-1.0f, view(m));
  EXPECT_EQ(m(2, 2), -1.0f);
  Matrix<float> sq = numbered(3, 3);
  EXPECT_EQ(get_diag_rv(view(std::as_const(sq))), (std::vector<float>{11, 22, 33}));
  put_diag_rv(cv(std::vector<float>{7, 8, 9}), view(sq));
  EXPECT_EQ(get_diag_rv(view(std::as_const(sq))), (std::vector<float>{7, 8, 9}));
  // A new matrix holds zeros, which is why the first diagonal element reads 0.
  Matrix<double> dm(2, 2);
  dm(2, 2) = 4.5;
  EXPECT_EQ(get_diag_dv(view(std::as_const(dm))), (std::vector<double>{0, 4.5}));
}

TEST(Diagonal, StridedViewsReachTheRightElements) {
  // The 2 x 2 block at (2, 2) of a 4 x 4 matrix, and its transpose.
  Matrix<float> big = numbered(4, 4);
  // The view takes its start, its shape, and then the distances in bytes from row to row and from
  // column to column. The column distance is that of the 4-row matrix, not of the 2-row block.
  MatrixView<float> block{&big(2, 2), 2, 2, sizeof(float), 4 * sizeof(float)};
  EXPECT_EQ(get_diag_rv(block), (std::vector<float>{22, 33}));
  identity_fill_r(block);
  EXPECT_EQ(big(2, 2), 1.0f);
  EXPECT_EQ(big(2, 3), 0.0f);
  EXPECT_EQ(big(3, 2), 0.0f);
  // Outside the block nothing may change, neither after its last element nor in the row above it.
  EXPECT_EQ(big(4, 4), 44.0f);
  EXPECT_EQ(big(1, 2), 12.0f);

  Matrix<float> m = numbered(2, 3);
  // The transpose exchanges the two distances without moving data: a step down goes to the next
  // column of m, two floats on, and a step right goes to its next row. Element (3, 1) is therefore
  // m(1, 3), which is 13.
  MatrixView<const float> transposed{m.data.data(), 3, 2, 2 * sizeof(float), sizeof(float)};
  EXPECT_EQ(transposed(3, 1), 13.0f);
  Matrix<float> t(3, 2);
  std::int32_t copied = 0, rest = 0;
  // Copies one column of the view at a time, reading with its row distance and writing without
  // gaps, so t holds the transposed elements in its own order.
  for (std::int32_t j = 1; j <= 2; ++j)
    copy_prefix_r(ArrayView<const float>{&transposed(1, j), 3, transposed.row_stride},
                  ArrayView<float>{&t(1, j), 3}, copied, rest);
  EXPECT_EQ(t.data, (std::vector<float>{11, 12, 13, 21, 22, 23}));
}

TEST(Identity, OnesOnTheLeadingDiagonal) {
  Matrix<float> m = numbered(2, 3);
  identity_fill_r(view(m));
  EXPECT_EQ(m.data, (std::vector<float>{1, 0, 0, 1, 0, 0}));
}

TEST(TriangleMasks, AboveBelowAndTheExtraDiagonals) {
  struct Case {
    const char* name;
    Matrix<logical> mask;
    std::vector<logical> expected;  // column by column
  };
  // An element (i, j) is set in the upper mask where i - j < extra and in the lower one where j -
  // i < extra. With -1 only (1, 3) of the 3 x 3 upper mask is left, the seventh element. The last
  // case has an extra that cannot be negated in 32 bits, so a test that turned its sign round
  // would overflow.
  const std::vector<Case> cases = {
      {"upper", upper_mask(3, 3), {0, 0, 0, 1, 0, 0, 1, 1, 0}},
      {"upper with the diagonal", upper_mask(3, 3, 1), {1, 0, 0, 1, 1, 0, 1, 1, 1}},
      {"lower", lower_mask(3, 3), {0, 1, 1, 0, 0, 1, 0, 0, 0}},
      {"lower with the diagonal", lower_mask(3, 3, 1), {1, 1, 1, 0, 1, 1, 0, 0, 1}},
      {"upper, extra -1", upper_mask(3, 3, -1), {0, 0, 0, 0, 0, 0, 1, 0, 0}},
      {"upper 2 x 4", upper_mask(2, 4), {0, 0, 1, 0, 1, 1, 1, 1}},
      {"lower 3 x 2", lower_mask(3, 2), {0, 1, 1, 0, 0, 1}},
      {"no rows", upper_mask(0, 3), {}},
      {"negative rows", lower_mask(-2, 3), {}},
      {"extra at the edge of the range", lower_mask(1, 2, std::numeric_limits<std::int32_t>::min()), {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.mask.data, c.expected);
  }
}

TEST(EuclidLength, SumsSquaresInDouble) {
  EXPECT_EQ(euclid_length_r(cv(std::vector<float>{3, 4})), 5.0f);
  EXPECT_EQ(euclid_length_r(cv(std::vector<float>{})), 0.0f);
  // Four squares of 2^-12 are 2^-22 in all: the root is 1 + 2^-23.  Summing
  // in float, each 2^-24 would be lost against 1.
  const float q = std::ldexp(1.0f, -12);
  EXPECT_EQ(euclid_length_r(cv(std::vector<float>{1, q, q, q, q})), 1.0f + std::ldexp(1.0f, -23));
}

// ---- the checked routines' stops ------------------------------------------

TEST_F(ArrayHelperStops, SizeChecksNameTheRoutine) {
  struct Case {
    const char* tag;
    std::function<void()> call;
  };
  const std::vector<std::int32_t> idx2 = {1, 2};
  const std::vector<float> f3 = {1, 2, 3};
  const std::vector<double> d3 = {1, 2, 3};
  const std::vector<float> f2 = {1, 2};
  // The scatter calls pair three values with two indices. The diagonal calls show two rules:
  // diagadd_rv and diagmult_rv want a vector as long as the shorter side, here 2, and so refuse 3,
  // while reading a diagonal demands a square matrix.
  const std::vector<Case> cases = {
      {"scatter_add_r", [&] { std::vector<float> d(3); scatter_add_r(view(d), cv(f3), cv(idx2)); }},
      {"scatter_add_d", [&] { std::vector<double> d(3); scatter_add_d(view(d), cv(d3), cv(idx2)); }},
      {"scatter_max_r", [&] { std::vector<float> d(3); scatter_max_r(view(d), cv(f3), cv(idx2)); }},
      {"scatter_max_d", [&] { std::vector<double> d(3); scatter_max_d(view(d), cv(d3), cv(idx2)); }},
      {"diagadd_rv", [&] { Matrix<float> m(2, 3); diagadd_rv(view(m), cv(f3)); }},
      {"diagmult_rv", [&] { Matrix<float> m(3, 2); diagmult_rv(view(m), cv(f3)); }},
      {"get_diag_rv", [&] { Matrix<float> m(2, 3); get_diag_rv(view(std::as_const(m))); }},
      {"get_diag_dv", [&] { Matrix<double> m(3, 2); get_diag_dv(view(std::as_const(m))); }},
      {"put_diag_rv", [&] { Matrix<float> m(3, 3); put_diag_rv(cv(f2), view(m)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // The tag follows the colon without a blank. The handler throws instead of ending the process,
    // so one loop can go through all the cases.
    EXPECT_FATAL_ERROR(c.call(), std::string(" nrerror: an assert_eq failed with this tag:") + c.tag,
                       "program terminated by assert_eq2");
  }
}

}  // namespace
}  // namespace kelvaron
