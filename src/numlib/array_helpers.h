// Array helpers of the numerical library: copying, exchanging, reallocating,
// index searches, cumulative sums and products, polynomial values, outer
// operations, scatter operations, diagonal access, identity and triangle
// masks, vector length.
//
// Arguments are views (numlib/array_view.h), 1-based, matrices column-major
// unless their strides say otherwise; results that are arrays are new
// vectors or Matrix records owned by the caller.  Nothing is kept between
// calls.  Suffixes: _r float, _d double, _i int32, _c std::complex<float>,
// _z std::complex<double>, _h char; v vector, m matrix, s one value.
//
// Precision: a single-precision routine forms each result in double from its
// single-precision operands and rounds it to float when it stores it.  The
// real single-precision polynomial values go further: the Horner value and
// the power of x stay in double until the value is returned, only the
// folding work vector is rounded.  Complex forms round every stored complex
// value, powers included.
//
// A logical value counts as true when it is non-zero (the helpers produce
// only 0 and 1); outer_and combines the values bit by bit.
//
// Only reallocation (allocation failure, nrerror) and the scatter and
// diagonal routines (size mismatch, assert_eq2 with the routine's name as
// tag) can end the run.  The exchange routines do not report shapes that
// disagree; they exchange the elements both arguments have (and, for the
// masked forms, that the mask has), never touching memory outside a view.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "numlib/array_view.h"

namespace kelvaron {

// ---- Copy leading part ----------------------------------------------------
// n = min(size(src), size(dest)); dest(1..n) <- src(1..n); n_copied = n,
// n_not_copied = size(src) - n.
void copy_prefix_r(ArrayView<const float> src, ArrayView<float> dest, std::int32_t& n_copied,
                   std::int32_t& n_not_copied);
void copy_prefix_d(ArrayView<const double> src, ArrayView<double> dest, std::int32_t& n_copied,
                   std::int32_t& n_not_copied);
void copy_prefix_i(ArrayView<const std::int32_t> src, ArrayView<std::int32_t> dest, std::int32_t& n_copied,
                   std::int32_t& n_not_copied);

// ---- Exchange -------------------------------------------------------------
void exchange_i(std::int32_t& a, std::int32_t& b);
void exchange_r(float& a, float& b);
void exchange_c(std::complex<float>& a, std::complex<float>& b);
void exchange_z(std::complex<double>& a, std::complex<double>& b);
void exchange_rv(ArrayView<float> a, ArrayView<float> b);
void exchange_cv(ArrayView<std::complex<float>> a, ArrayView<std::complex<float>> b);
void exchange_zv(ArrayView<std::complex<double>> a, ArrayView<std::complex<double>> b);
void exchange_cm(MatrixView<std::complex<float>> a, MatrixView<std::complex<float>> b);
void exchange_zm(MatrixView<std::complex<double>> a, MatrixView<std::complex<double>> b);

// a(i) and b(i) exchange values where mask(i) is true; the mask decides
// which elements are visited.
void exchange_masked_r(float& a, float& b, logical mask);
void exchange_masked_rv(ArrayView<float> a, ArrayView<float> b, ArrayView<const logical> mask);
void exchange_masked_rm(MatrixView<float> a, MatrixView<float> b, MatrixView<const logical> mask);

// ---- Reallocation ---------------------------------------------------------
// A new array of n elements (n x m for matrices; a negative size counts as
// 0) holding the overlap with `old` (elements 1 .. min(old size, n); for
// matrices rows 1 .. min(old rows, n) of columns 1 .. min(old columns, m)).
// The rest of the new array is unspecified (it happens to be zero).  `old` is
// released; an empty old array stands for one that does not exist.  Use:
//   v = reallocate_rv(std::move(v), 6);
// When the memory cannot be obtained the run ends through nrerror with
// "<name>: problem in attempt to allocate memory".
std::vector<float> reallocate_rv(std::vector<float>&& old, std::int32_t n);
std::vector<std::int32_t> reallocate_iv(std::vector<std::int32_t>&& old, std::int32_t n);
std::vector<char> reallocate_hv(std::vector<char>&& old, std::int32_t n);
Matrix<float> reallocate_rm(Matrix<float>&& old, std::int32_t n, std::int32_t m);
Matrix<std::int32_t> reallocate_im(Matrix<std::int32_t>&& old, std::int32_t n, std::int32_t m);

// ---- Index searches -------------------------------------------------------
// Index of the first true element; size + 1 when there is none (1 for an
// empty vector).
std::int32_t first_true_index(ArrayView<const logical> mask);
// Scanned from the last element to the first, starting from result 0 and
// the most negative finite float; an element is taken when it is >= the
// best so far or unordered with it.  So equal maxima give the lowest index,
// and an empty or all -Inf vector gives 0.  A NaN is always taken, and so is
// the element just before it, which becomes the best whatever its size: the
// scan starts afresh there, and a maximum behind the NaN is forgotten.
std::int32_t max_index_r(ArrayView<const float> x);
// The same scan from INT32_MIN: the lowest index of the maximum, 0 when
// empty.
std::int32_t max_index_i(ArrayView<const std::int32_t> x);
// The mirror of max_index_r from the largest finite float, taking <= or
// unordered: the lowest index of the minimum, 0 when empty or all +Inf, and
// the same fresh start before a NaN.
std::int32_t min_index_r(ArrayView<const float> x);

// ---- Cumulative sums and products -----------------------------------------
// r(k) = s + x(1) + ... + x(k) (product: s * x(1) * ... * x(k)).  Below 16
// elements (8 for the product) element by element; from there on pairwise:
// the even elements are the cumulative values of the pair sums
// x(2j-1) + x(2j) from the same start, each odd element is its left
// neighbour plus x(2j+1).  The pairwise order rounds differently from a
// running sum, deliberately.  Integer sums wrap modulo 2^32.
std::vector<float> running_sum_r(ArrayView<const float> x, float s = 0.0f);
std::vector<std::int32_t> running_sum_i(ArrayView<const std::int32_t> x, std::int32_t s = 0);
std::vector<float> running_product_r(ArrayView<const float> x, float s = 1.0f);

// ---- Polynomial values ----------------------------------------------------
// a(1) + a(2) x + ... + a(n) x^(n-1).  n <= 0 gives 0; up to 7 coefficients
// by Horner's rule, from 8 on by pairwise folding (w(j) <- w(2j-1) + p w(2j),
// p <- p^2, until one value is left).
float polynomial_at_r(float x, ArrayView<const float> a);
double polynomial_at_d(double x, ArrayView<const double> a);
std::complex<float> polynomial_at_cr(std::complex<float> x, ArrayView<const float> a);
std::complex<float> polynomial_at_cc(std::complex<float> x, ArrayView<const std::complex<float>> a);

// One value per point.  Horner's rule over the whole vector when there are
// fewer coefficients than points or fewer than 8 coefficients; otherwise the
// one-point routine per point.  The masked forms evaluate the points where
// the mask is true as one vector (so their count decides the method) and
// give 0 elsewhere; the result has one element per point, and points beyond
// the end of the mask count as masked out.
std::vector<float> polynomial_at_rv(ArrayView<const float> x, ArrayView<const float> a);
std::vector<double> polynomial_at_dv(ArrayView<const double> x, ArrayView<const double> a);
std::vector<float> polynomial_at_masked_rv(ArrayView<const float> x, ArrayView<const float> a,
                                           ArrayView<const logical> mask);
std::vector<double> polynomial_at_masked_dv(ArrayView<const double> x, ArrayView<const double> a,
                                            ArrayView<const logical> mask);

// ---- Polynomial partial values --------------------------------------------
// u(1) = a(1), u(i) = b u(i-1) + a(i) (synthetic division by x - b).  From 8
// elements on pairwise: t(j) = b a(2j-1) + a(2j) gives the even elements
// through the same routine with b^2 (rounded to float, being an argument),
// then u(2j+1) = b u(2j) + a(2j+1).
std::vector<float> polynomial_partials_r(ArrayView<const float> a, float b);
std::vector<std::complex<float>> polynomial_partials_c(ArrayView<const std::complex<float>> a,
                                                       std::complex<float> b);

// ---- Roots of unity -------------------------------------------------------
// z(k) = exp(2 pi i (k-1) / n), k = 1 .. nn, built by doubling: z(k+1) from
// cos and sin of k * (2 pi / n) (2 pi as the float 6.2831855, in double),
// then z(k+1+i) = z(k+1) * z(1+i) with the unrounded cosine and sine.
std::vector<std::complex<float>> unity_roots_c(std::int32_t n, std::int32_t nn);

// ---- Outer operations -----------------------------------------------------
// size(a) x size(b) matrix of r(i, j) = a(i) op b(j).
Matrix<float> outer_product_r(ArrayView<const float> a, ArrayView<const float> b);
Matrix<double> outer_product_d(ArrayView<const double> a, ArrayView<const double> b);
Matrix<float> outer_quotient_r(ArrayView<const float> a, ArrayView<const float> b);
Matrix<float> outer_sum_r(ArrayView<const float> a, ArrayView<const float> b);
Matrix<float> outer_difference_r(ArrayView<const float> a, ArrayView<const float> b);
Matrix<double> outer_difference_d(ArrayView<const double> a, ArrayView<const double> b);
Matrix<std::int32_t> outer_difference_i(ArrayView<const std::int32_t> a, ArrayView<const std::int32_t> b);
Matrix<logical> outer_and(ArrayView<const logical> a, ArrayView<const logical> b);

// ---- Scatter --------------------------------------------------------------
// For j = 1 .. n with n = assert_eq2(size(src), size(index), routine name):
// i = index(j); when 1 <= i <= size(dest), dest(i) += src(j) (add) or
// dest(i) = src(j) if src(j) > dest(i) (max).  Other indices are skipped.
void scatter_add_r(ArrayView<float> dest, ArrayView<const float> src, ArrayView<const std::int32_t> index);
void scatter_add_d(ArrayView<double> dest, ArrayView<const double> src, ArrayView<const std::int32_t> index);
void scatter_max_r(ArrayView<float> dest, ArrayView<const float> src, ArrayView<const std::int32_t> index);
void scatter_max_d(ArrayView<double> dest, ArrayView<const double> src, ArrayView<const std::int32_t> index);

// ---- Diagonal -------------------------------------------------------------
// mat(j, j) += d(j) or *= d(j); the vector forms check
// size(d) = min(rows, cols) with assert_eq2 (tags "diagadd_rv",
// "diagmult_rv"), the value forms use one value for j = 1 .. min(rows, cols).
void diagadd_rv(MatrixView<float> mat, ArrayView<const float> d);
void diagmult_rv(MatrixView<float> mat, ArrayView<const float> d);
void diagadd_rs(MatrixView<float> mat, float d);
void diagmult_rs(MatrixView<float> mat, float d);

// The diagonal of a square matrix; a matrix that is not square ends the run
// through assert_eq2 (tags "get_diag_rv", "get_diag_dv").
std::vector<float> get_diag_rv(MatrixView<const float> mat);
std::vector<double> get_diag_dv(MatrixView<const double> mat);

// mat(j, j) <- v(j) (size(v) = min(rows, cols), assert_eq2 tag
// "put_diag_rv") or <- the value, j = 1 .. min(rows, cols).
void put_diag_rv(ArrayView<const float> v, MatrixView<float> mat);
void put_diag_rs(float value, MatrixView<float> mat);

// ---- Identity and triangle masks ------------------------------------------
// Every element 0, then (j, j) = 1 for j = 1 .. min(rows, cols).
void identity_fill_r(MatrixView<float> mat);

// rows x cols logical matrices; upper: true where i - j < extra, lower: true
// where i - j > -extra (i the row, j the column).  extra = 0 gives the parts
// strictly above and below the diagonal, extra = 1 adds the diagonal.
Matrix<logical> upper_mask(std::int32_t rows, std::int32_t cols, std::int32_t extra = 0);
Matrix<logical> lower_mask(std::int32_t rows, std::int32_t cols, std::int32_t extra = 0);

// ---- Vector length --------------------------------------------------------
// sqrt(x(1)^2 + ... + x(n)^2), summed and rooted in double, rounded once; 0
// for an empty vector.
float euclid_length_r(ArrayView<const float> x);

}  // namespace kelvaron
