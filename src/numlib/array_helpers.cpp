/*
 * Builds the typed array routines largely from shared templates in an unnamed namespace; thin
 * named functions supply the element type, the rounding rule, the pairwise threshold or the error
 * tag. Data arrives through 1-based views, while local work vectors are 0-based, so index and size
 * conversions go through at0 and count_of. Long cumulative runs and polynomials switch to pairwise
 * schemes that halve the problem each round. That changes the order of rounding, so moving a
 * threshold or regrouping an operation can change the last bits of results.
 */
#include "numlib/array_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "base/assertions.h"
#include "base/fp_model.h"
#include "numlib/sequences.h"
#include "numlib/wrap_int.h"

namespace kelvaron {

namespace {

using fp::plus;
using fp::store;
using fp::times;
using fp::WideComplex;
using fp::widen;

using cfloat = std::complex<float>;

// Turns a 1-based index into a vector subscript. The index must be at least 1: 0 would become -1
// and wrap to a huge unsigned value.
std::size_t at0(std::int32_t i) { return static_cast<std::size_t>(i - 1); }
// Negative sizes become 0 before the cast; otherwise -1 would turn into an enormous element count.
std::size_t count_of(std::int32_t n) { return n <= 0 ? 0 : static_cast<std::size_t>(n); }


// ---- copy and exchange ----

template <class T>
void copy_prefix(ArrayView<const T> src, ArrayView<T> dest, std::int32_t& n_copied, std::int32_t& n_not_copied) {
  // The outer max keeps the count, and so n_copied, from going negative. With 5 source and 3
  // destination elements, n_copied is 3 and n_not_copied is 2.
  const std::int32_t n = std::max(0, std::min(src.size(), dest.size()));
  for (std::int32_t i = 1; i <= n; ++i) dest(i) = src(i);
  n_copied = n;
  n_not_copied = src.size() - n;
}

template <class T>
void exchange_vector(ArrayView<T> a, ArrayView<T> b) {
  const std::int32_t n = std::min(a.size(), b.size());
  for (std::int32_t i = 1; i <= n; ++i) std::swap(a(i), b(i));
}

template <class T>
void exchange_matrix(MatrixView<T> a, MatrixView<T> b) {
  // Only the block present in both matrices is exchanged: a 3 x 4 and a 2 x 5 matrix swap their
  // leading 2 x 4 elements. Columns form the outer loop so that column-major storage is walked in
  // memory order.
  const std::int32_t rows = std::min(a.rows, b.rows);
  const std::int32_t cols = std::min(a.cols, b.cols);
  for (std::int32_t j = 1; j <= cols; ++j)
    for (std::int32_t i = 1; i <= rows; ++i) std::swap(a(i, j), b(i, j));
}

// ---- reallocation ----

// The new array, or the run ends with `message`.  Sizes beyond what a
// vector can hold are refused before asking for memory.
template <class T>
std::vector<T> obtain(std::size_t count, std::string_view message) {
  std::vector<T> res;
  // Checked first so that an impossible count goes straight to nrerror; the two handlers below
  // turn a failed resize into the same message, so no allocation exception leaves this function.
  if (count > res.max_size()) nrerror(message);
  try {
    // resize value-initializes the elements, so numbers beyond the part copied later by the
    // reallocation routines start as zero.
    res.resize(count);
  } catch (const std::bad_alloc&) {
    nrerror(message);
  } catch (const std::length_error&) {
    nrerror(message);
  }
  return res;
}

template <class T>
std::vector<T> reallocate_vector(std::vector<T>&& old, std::int32_t n, std::string_view message) {
  // The new vector is obtained while the old one still exists, so both occupy memory at the same
  // time until the copy is done.
  std::vector<T> res = obtain<T>(count_of(n), message);
  std::copy_n(old.begin(), std::min(old.size(), res.size()), res.begin());
  // Swapping with an empty temporary hands it the old storage, which is freed at the end of the
  // statement. A plain clear() would keep the capacity allocated.
  std::vector<T>().swap(old);
  return res;
}

template <class T>
Matrix<T> reallocate_matrix(Matrix<T>&& old, std::int32_t n, std::int32_t m, std::string_view message) {
  Matrix<T> res;
  // Both counts are below 2^31, so their product fits a 64-bit size.
  res.data = obtain<T>(count_of(n) * count_of(m), message);
  // The shape is stored with negative counts already turned into 0, so rows times cols agrees with
  // the length of data.
  res.rows = static_cast<std::int32_t>(count_of(n));
  res.cols = static_cast<std::int32_t>(count_of(m));
  const std::int32_t rows = std::min(old.rows, res.rows);
  const std::int32_t cols = std::min(old.cols, res.cols);
  // Elements are copied by row and column rather than as one block, because a new row count moves
  // the columns. Growing from 2 to 3 rows in column-major storage moves element (1, 2) from offset
  // 2 to offset 3.
  for (std::int32_t j = 1; j <= cols; ++j)
    for (std::int32_t i = 1; i <= rows; ++i) res(i, j) = old(i, j);
  // Released only after the copy above has read it; the assignment leaves the caller's matrix
  // empty.
  old = Matrix<T>();
  return res;
}

// ---- cumulative ----

// The cumulative routine; `op` forms and rounds one sum or product.
template <class T, class Op>
std::vector<T> cumulative(ArrayView<const T> x, T s, std::int32_t threshold, Op op) {
  const std::int32_t n = x.size();
  if (n <= 0) return {};
  std::vector<T> r(count_of(n));
  // The start value enters here and, through the recursive call, in the first even element. It
  // must not also be added to the pairs, or it would count more than once.
  r[0] = op(s, x(1));
  if (n < threshold) {
    for (std::int32_t k = 2; k <= n; ++k) r[at0(k)] = op(r[at0(k - 1)], x(k));
    return r;
  }
  // Halves the problem: the cumulative values of the pair results are the even elements of r. For
  // x = 1, 2, 3, 4 and s = 0, the pairs 3, 7 accumulate to 3, 10, which are r(2) and r(4); then
  // r(3) = 3 + 3 = 6 and r(1) = 1. With a threshold of 16, 32 elements shrink to 16 and then to 8,
  // where the simple loop takes over.
  std::vector<T> pairs(count_of(n / 2));
  for (std::int32_t j = 1; j <= n / 2; ++j) pairs[at0(j)] = op(x(2 * j - 1), x(2 * j));
  // as_const gives a view of const elements, the form from which the template deduces T. The view
  // points into pairs, which stays alive until the recursive call has returned its own vector.
  const std::vector<T> even = cumulative(view(std::as_const(pairs)), s, threshold, op);
  for (std::int32_t j = 1; j <= n / 2; ++j) r[at0(2 * j)] = even[at0(j)];
  // Runs after the even elements are in place, since each odd one reads its left neighbour. For n
  // = 17 it reaches r(17), whose x(17) belongs to no pair; for n = 16 it stops at r(15).
  for (std::int32_t j = 1; j <= (n - 1) / 2; ++j) r[at0(2 * j + 1)] = op(r[at0(2 * j)], x(2 * j + 1));
  return r;
}

float sum_r(float a, float b) { return single(wide(a) + wide(b)); }
// The product of two floats is exact in double, so the only rounding is the one on return to
// float.
float product_r(float a, float b) { return single(wide(a) * wide(b)); }

// ---- polynomials ----

constexpr std::int32_t kFoldFrom = 8;  // coefficients from which one-point values fold pairwise

// Pairwise folding on the work vector w (n + 1 elements, a copied in).
// `fold(w1, p, w2)` forms and stores w1 + p w2, `square` the next power.
template <class W, class P, class Fold, class Square>
W fold_pairwise(std::vector<W>& w, std::int32_t n, P p, Fold fold, Square square) {
  // Each round replaces n coefficients by half as many in the squared variable. For coefficients
  // 1, 2, 3 and p = 2, the first round gives 1 + 2 * 2 = 5 and 3 + 2 * 0 = 3, then p = 4 gives 5 +
  // 4 * 3 = 17, which equals 1 + 2 * 2 + 3 * 4.
  while (n > 1) {
    // Gives the last element a zero partner when n is odd. It must be reset each round, because
    // after the first one this place still holds a value from a longer stage; it is also why w
    // needs n + 1 elements.
    w[at0(n + 1)] = W{};
    n = (n + 1) / 2;
    // Folding in place works because w(j) is written only after w(2j-1) and w(2j) have been read,
    // and later steps read only higher positions.
    for (std::int32_t j = 1; j <= n; ++j) w[at0(j)] = fold(w[at0(2 * j - 1)], p, w[at0(2 * j)]);
    p = square(p);
  }
  return w[0];
}

template <class T>
std::vector<T> copy_with_spare(ArrayView<const T> a) {
  // The one extra element is the room fold_pairwise needs for its zero partner. Working on a copy
  // leaves the caller's coefficients untouched.
  std::vector<T> w(count_of(a.size()) + 1);
  for (std::int32_t i = 1; i <= a.size(); ++i) w[at0(i)] = a(i);
  return w;
}

// Horner's rule over a vector of points; real single-precision values stay
// in double (Acc) until they are returned.
template <class T, class Acc, class Widen, class Store>
std::vector<T> horner_vector(ArrayView<const T> x, ArrayView<const T> a, Widen widen_t, Store store_t) {
  const std::int32_t nc = a.size();
  const std::size_t nx = count_of(x.size());
  // Starts each point from the highest coefficient, so at least one coefficient must exist;
  // polynomial_at_vector returns earlier when there are none.
  std::vector<Acc> v(nx, widen_t(a(nc)));
  for (std::int32_t i = nc - 1; i >= 1; --i)
    for (std::size_t k = 0; k < nx; ++k) v[k] = widen_t(x(static_cast<std::int32_t>(k) + 1)) * v[k] + widen_t(a(i));
  std::vector<T> res(nx);
  for (std::size_t k = 0; k < nx; ++k) res[k] = store_t(v[k]);
  return res;
}

template <class T, class OnePoint, class Horner>
std::vector<T> polynomial_at_vector(ArrayView<const T> x, ArrayView<const T> a, OnePoint one_point, Horner horner) {
  const std::int32_t nc = a.size();
  const std::int32_t nx = x.size();
  // An empty coefficient list still yields one zero per point, which keeps the result length equal
  // to the number of points; polynomial_at_masked relies on that when it reads the values back.
  if (nc <= 0) return std::vector<T>(count_of(nx), T{0});
  // The choice depends on both sizes: 10 coefficients at 20 points use Horner's rule, but at 10
  // points or fewer they are folded point by point. The same point can therefore round differently
  // depending on how many others accompany it.
  if (nc < nx || nc < kFoldFrom) return horner(x, a);
  std::vector<T> res(count_of(nx));
  for (std::int32_t k = 1; k <= nx; ++k) res[at0(k)] = one_point(x(k), a);
  return res;
}

template <class T, class Vector>
std::vector<T> polynomial_at_masked(ArrayView<const T> x, ArrayView<const T> a, ArrayView<const logical> mask,
                                    Vector vector_form) {
  const std::int32_t nx = x.size();
  const std::int32_t nm = std::min(nx, mask.size());
  std::vector<T> points;
  for (std::int32_t k = 1; k <= nm; ++k)
    if (mask(k) != 0) points.push_back(x(k));
  // The selected points are packed, evaluated together and spread out again. With x = 2, 5, 3 and
  // mask 1, 0, 1, the packed vector is 2, 3 and its two values land in elements 1 and 3, leaving 0
  // in element 2.
  const std::vector<T> values = vector_form(view(std::as_const(points)), a);
  std::vector<T> res(count_of(nx), T{0});
  std::size_t next = 0;
  // Must visit the mask in the same order and with the same test as the packing loop, because next
  // pairs values with points by position alone.
  for (std::int32_t k = 1; k <= nm; ++k)
    if (mask(k) != 0) res[at0(k)] = values[next++];
  return res;
}

// Partial values; `step(b, u, a)` forms and stores b u + a, `square` b^2
// as the argument of the recursive call.
template <class T, class Step, class Square>
std::vector<T> partials(ArrayView<const T> a, T b, Step step, Square square) {
  const std::int32_t n = a.size();
  if (n <= 0) return {};
  std::vector<T> u(count_of(n));
  // The first partial value is a(1) itself, so unlike cumulative there is no start value to pass
  // down.
  u[0] = a(1);
  if (n < kFoldFrom) {
    for (std::int32_t i = 2; i <= n; ++i) u[at0(i)] = step(b, u[at0(i - 1)], a(i));
    return u;
  }
  // Two steps of the recurrence combine into u(2j) = b^2 u(2j-2) + (b a(2j-1) + a(2j)), so the
  // even elements obey the same rule with b^2. For a = 1, 2, 3, 4 and b = 2, t is 4, 10; with b^2
  // = 4 this gives 4 and 4 * 4 + 10 = 26, and then u(3) = 2 * 4 + 3 = 11.
  std::vector<T> t(count_of(n / 2));
  for (std::int32_t j = 1; j <= n / 2; ++j) t[at0(j)] = step(b, a(2 * j - 1), a(2 * j));
  const std::vector<T> even = partials(view(std::as_const(t)), square(b), step, square);
  for (std::int32_t j = 1; j <= n / 2; ++j) u[at0(2 * j)] = even[at0(j)];
  for (std::int32_t j = 1; j <= (n - 1) / 2; ++j) u[at0(2 * j + 1)] = step(b, u[at0(2 * j)], a(2 * j + 1));
  return u;
}

// ---- outer operations ----

template <class R, class T, class Op>
Matrix<R> outer(ArrayView<const T> a, ArrayView<const T> b, Op op) {
  Matrix<R> r(a.size(), b.size());
  for (std::int32_t j = 1; j <= r.cols; ++j)
    for (std::int32_t i = 1; i <= r.rows; ++i) r(i, j) = op(a(i), b(j));
  return r;
}

// ---- scatter ----

template <class T, class Update>
void scatter(ArrayView<T> dest, ArrayView<const T> src, ArrayView<const std::int32_t> index, std::string_view tag,
             Update update) {
  // Indices are applied strictly in order, so repeated ones build on each other: adding 1 and 3
  // through indices 2, 2 raises dest(2) by 4.
  const std::int32_t n = assert_eq2(src.size(), index.size(), tag);
  for (std::int32_t j = 1; j <= n; ++j) {
    const std::int32_t i = index(j);
    if (i >= 1 && i <= dest.size()) update(dest(i), src(j));
  }
}

// The running total is a float, so it is rounded after each contribution, not once at the end; the
// order of src can affect the result.
void add_r(float& d, float s) { d = single(wide(d) + wide(s)); }
void add_d(double& d, double s) { d = d + s; }
template <class T>
void max_of(T& d, T s) {
  // Comparisons with NaN are false, so a NaN in src is ignored, while a NaN already in dest stays
  // there.
  if (s > d) d = s;
}

std::int32_t diagonal_length(std::int32_t rows, std::int32_t cols) { return std::max(0, std::min(rows, cols)); }

template <class T>
std::vector<T> get_diag(MatrixView<const T> mat, std::string_view tag) {
  // Reading demands a square matrix, while the routines that change a diagonal accept any shape
  // and use the shorter side.
  const std::int32_t n = assert_eq2(mat.rows, mat.cols, tag);
  std::vector<T> v(count_of(n));
  for (std::int32_t j = 1; j <= n; ++j) v[at0(j)] = mat(j, j);
  return v;
}

// Hands keep the row number minus the column number, so the two public masks differ only in their
// test. Element (1, 3) gives -2, which is above the diagonal.
template <class Keep>
Matrix<logical> triangle_mask(std::int32_t rows, std::int32_t cols, Keep keep) {
  const std::vector<std::int32_t> row_index = step_sequence_i(1, 1, rows);
  const std::vector<std::int32_t> col_index = step_sequence_i(1, 1, cols);
  Matrix<logical> m(rows, cols);
  for (std::int32_t j = 1; j <= m.cols; ++j)
    for (std::int32_t i = 1; i <= m.rows; ++i)
      // In 64 bits, so no extra near the ends of the 32-bit range wraps.
      m(i, j) = keep(std::int64_t{row_index[at0(i)]} - std::int64_t{col_index[at0(j)]});
  return m;
}

}  // namespace

// ---- Copy leading part ----

void copy_prefix_r(ArrayView<const float> src, ArrayView<float> dest, std::int32_t& n_copied,
                   std::int32_t& n_not_copied) {
  copy_prefix(src, dest, n_copied, n_not_copied);
}
void copy_prefix_d(ArrayView<const double> src, ArrayView<double> dest, std::int32_t& n_copied,
                   std::int32_t& n_not_copied) {
  copy_prefix(src, dest, n_copied, n_not_copied);
}
void copy_prefix_i(ArrayView<const std::int32_t> src, ArrayView<std::int32_t> dest, std::int32_t& n_copied,
                   std::int32_t& n_not_copied) {
  copy_prefix(src, dest, n_copied, n_not_copied);
}

// ---- Exchange ----

void exchange_i(std::int32_t& a, std::int32_t& b) { std::swap(a, b); }
void exchange_r(float& a, float& b) { std::swap(a, b); }
void exchange_c(std::complex<float>& a, std::complex<float>& b) { std::swap(a, b); }
void exchange_z(std::complex<double>& a, std::complex<double>& b) { std::swap(a, b); }
void exchange_rv(ArrayView<float> a, ArrayView<float> b) { exchange_vector(a, b); }
void exchange_cv(ArrayView<std::complex<float>> a, ArrayView<std::complex<float>> b) { exchange_vector(a, b); }
void exchange_zv(ArrayView<std::complex<double>> a, ArrayView<std::complex<double>> b) { exchange_vector(a, b); }
void exchange_cm(MatrixView<std::complex<float>> a, MatrixView<std::complex<float>> b) { exchange_matrix(a, b); }
void exchange_zm(MatrixView<std::complex<double>> a, MatrixView<std::complex<double>> b) { exchange_matrix(a, b); }

void exchange_masked_r(float& a, float& b, logical mask) {
  if (mask != 0) std::swap(a, b);
}

void exchange_masked_rv(ArrayView<float> a, ArrayView<float> b, ArrayView<const logical> mask) {
  // The shortest of the three lengths bounds the loop, so elements beyond the end of the mask are
  // left alone.
  const std::int32_t n = std::min({mask.size(), a.size(), b.size()});
  for (std::int32_t i = 1; i <= n; ++i)
    if (mask(i) != 0) std::swap(a(i), b(i));
}

void exchange_masked_rm(MatrixView<float> a, MatrixView<float> b, MatrixView<const logical> mask) {
  const std::int32_t rows = std::min({mask.rows, a.rows, b.rows});
  const std::int32_t cols = std::min({mask.cols, a.cols, b.cols});
  for (std::int32_t j = 1; j <= cols; ++j)
    for (std::int32_t i = 1; i <= rows; ++i)
      if (mask(i, j) != 0) std::swap(a(i, j), b(i, j));
}

// ---- Reallocation ----

std::vector<float> reallocate_rv(std::vector<float>&& old, std::int32_t n) {
  // The move here only passes the reference on; the storage is released inside reallocate_vector.
  // Since the result is a separate vector, the caller may assign it back to the variable it moved
  // from.
  return reallocate_vector(std::move(old), n, "reallocate_rv: problem in attempt to allocate memory");
}
std::vector<std::int32_t> reallocate_iv(std::vector<std::int32_t>&& old, std::int32_t n) {
  return reallocate_vector(std::move(old), n, "reallocate_iv: problem in attempt to allocate memory");
}
std::vector<char> reallocate_hv(std::vector<char>&& old, std::int32_t n) {
  return reallocate_vector(std::move(old), n, "reallocate_hv: problem in attempt to allocate memory");
}
Matrix<float> reallocate_rm(Matrix<float>&& old, std::int32_t n, std::int32_t m) {
  return reallocate_matrix(std::move(old), n, m, "reallocate_rm: problem in attempt to allocate memory");
}
Matrix<std::int32_t> reallocate_im(Matrix<std::int32_t>&& old, std::int32_t n, std::int32_t m) {
  return reallocate_matrix(std::move(old), n, m, "reallocate_im: problem in attempt to allocate memory");
}

// ---- Index searches ----

std::int32_t first_true_index(ArrayView<const logical> mask) {
  for (std::int32_t i = 1; i <= mask.size(); ++i)
    if (mask(i) != 0) return i;
  // One past the end signals that nothing was found, so callers must compare with the size before
  // using the result as an index.
  return std::max(0, mask.size()) + 1;
}

// "x >= best or unordered" is !(x < best); ties and NaNs move the result to
// the lower index because the scan runs backwards.
std::int32_t max_index_r(ArrayView<const float> x) {
  std::int32_t result = 0;
  float best = -std::numeric_limits<float>::max();
  for (std::int32_t i = x.size(); i >= 1; --i) {
    // Writing this as x(i) >= best would change how NaN is treated. For 5, 2, NaN, 9 the scan
    // takes 9, then NaN, then 2, then 5, and returns 1. For 3, 7, 7 it takes index 3, then the tie
    // at 2, and returns 2.
    if (!(x(i) < best)) {
      best = x(i);
      result = i;
    }
  }
  return result;
}

std::int32_t max_index_i(ArrayView<const std::int32_t> x) {
  std::int32_t result = 0;
  std::int32_t best = std::numeric_limits<std::int32_t>::min();
  for (std::int32_t i = x.size(); i >= 1; --i) {
    // The test must accept equality: it picks the lowest index among ties, and it lets a vector
    // filled with the smallest int32 value return 1 instead of 0.
    if (x(i) >= best) {
      best = x(i);
      result = i;
    }
  }
  return result;
}

std::int32_t min_index_r(ArrayView<const float> x) {
  std::int32_t result = 0;
  float best = std::numeric_limits<float>::max();
  for (std::int32_t i = x.size(); i >= 1; --i) {
    // For 4, 1, 1 this takes index 3, then the tie at index 2, and rejects 4, so the result is 2.
    if (!(x(i) > best)) {
      best = x(i);
      result = i;
    }
  }
  return result;
}

// ---- Cumulative ----

std::vector<float> running_sum_r(ArrayView<const float> x, float s) { return cumulative(x, s, 16, sum_r); }
std::vector<std::int32_t> running_sum_i(ArrayView<const std::int32_t> x, std::int32_t s) {
  // Wrapping addition is associative, so for integers the pairwise order gives the same values as
  // a plain running sum.
  return cumulative(x, s, 16, wrap_add);
}
std::vector<float> running_product_r(ArrayView<const float> x, float s) { return cumulative(x, s, 8, product_r); }

// ---- Polynomial values ----

float polynomial_at_r(float x, ArrayView<const float> a) {
  const std::int32_t n = a.size();
  if (n <= 0) return 0.0f;
  if (n < kFoldFrom) {
    double v = wide(a(n));
    for (std::int32_t i = n - 1; i >= 1; --i) v = wide(x) * v + wide(a(i));
    return single(v);
  }
  std::vector<float> w = copy_with_spare(a);
  // The power p is a double throughout, while each folded coefficient is rounded to float before
  // it goes back into w.
  return fold_pairwise(
      w, n, wide(x), [](float w1, double p, float w2) { return single(wide(w1) + p * wide(w2)); },
      [](double p) { return p * p; });
}

double polynomial_at_d(double x, ArrayView<const double> a) {
  const std::int32_t n = a.size();
  if (n <= 0) return 0.0;
  if (n < kFoldFrom) {
    double v = a(n);
    for (std::int32_t i = n - 1; i >= 1; --i) v = x * v + a(i);
    return v;
  }
  std::vector<double> w = copy_with_spare(a);
  return fold_pairwise(
      w, n, x, [](double w1, double p, double w2) { return w1 + p * w2; }, [](double p) { return p * p; });
}

namespace {

// The two complex one-point forms; Coef is float or complex<float>.
template <class Coef>
cfloat polynomial_at_complex(cfloat x, ArrayView<const Coef> a) {
  const std::int32_t n = a.size();
  if (n <= 0) return {0.0f, 0.0f};
  if (n < kFoldFrom) {
    // A real coefficient becomes a complex one with zero imaginary part, so both coefficient types
    // go through the same complex arithmetic.
    cfloat v = cfloat(a(n));
    for (std::int32_t i = n - 1; i >= 1; --i) v = store(plus(times(widen(x), widen(v)), widen(cfloat(a(i)))));
    return v;
  }
  // Filled here instead of through copy_with_spare because the work vector must be complex even
  // when the coefficients are plain floats.
  std::vector<cfloat> w(count_of(n) + 1);
  for (std::int32_t i = 1; i <= n; ++i) w[at0(i)] = cfloat(a(i));
  return fold_pairwise(
      w, n, x, [](cfloat w1, cfloat p, cfloat w2) { return store(plus(widen(w1), times(widen(p), widen(w2)))); },
      [](cfloat p) { return store(times(widen(p), widen(p))); });
}

}  // namespace

std::complex<float> polynomial_at_cr(std::complex<float> x, ArrayView<const float> a) {
  return polynomial_at_complex(x, a);
}
std::complex<float> polynomial_at_cc(std::complex<float> x, ArrayView<const std::complex<float>> a) {
  return polynomial_at_complex(x, a);
}

std::vector<float> polynomial_at_rv(ArrayView<const float> x, ArrayView<const float> a) {
  return polynomial_at_vector(x, a, polynomial_at_r, [](ArrayView<const float> xs, ArrayView<const float> as) {
    return horner_vector<float, double>(xs, as, wide, single);
  });
}

std::vector<double> polynomial_at_dv(ArrayView<const double> x, ArrayView<const double> a) {
  // Accumulator and result are both double, so the widening and storing steps of horner_vector
  // become the identity.
  const auto same = [](double v) { return v; };
  return polynomial_at_vector(x, a, polynomial_at_d, [same](ArrayView<const double> xs, ArrayView<const double> as) {
    return horner_vector<double, double>(xs, as, same, same);
  });
}

std::vector<float> polynomial_at_masked_rv(ArrayView<const float> x, ArrayView<const float> a,
                                           ArrayView<const logical> mask) {
  return polynomial_at_masked(x, a, mask, polynomial_at_rv);
}

std::vector<double> polynomial_at_masked_dv(ArrayView<const double> x, ArrayView<const double> a,
                                            ArrayView<const logical> mask) {
  return polynomial_at_masked(x, a, mask, polynomial_at_dv);
}

// ---- Polynomial partial values ----

std::vector<float> polynomial_partials_r(ArrayView<const float> a, float b) {
  // Each recursion level squares the already rounded multiplier: 16 elements pass b^2 to the level
  // of 8, which passes b^4, formed from the rounded b^2, to the level of 4.
  return partials(
      a, b, [](float bb, float u, float ai) { return single(wide(bb) * wide(u) + wide(ai)); },
      [](float bb) { return single(wide(bb) * wide(bb)); });
}

std::vector<std::complex<float>> polynomial_partials_c(ArrayView<const std::complex<float>> a,
                                                       std::complex<float> b) {
  return partials(
      a, b, [](cfloat bb, cfloat u, cfloat ai) { return store(plus(times(widen(bb), widen(u)), widen(ai))); },
      [](cfloat bb) { return store(times(widen(bb), widen(bb))); });
}

// ---- Roots of unity ----

std::vector<std::complex<float>> unity_roots_c(std::int32_t n, std::int32_t nn) {
  if (nn <= 0) return {};
  const float two_pi = 6.2831855f;  // the float nearest 2 pi (bits 0x40C90FDB)
  std::vector<cfloat> z(count_of(nn));
  z[0] = {1.0f, 0.0f};
  // k counts the entries already filled and doubles each round. It is 64-bit because the doubling
  // after 2^30 would not fit an int32 when nn is larger than 2^30.
  for (std::int64_t k = 1; k < nn; k *= 2) {
    // The angle for each power of two is computed directly, not from earlier roots, so rounding
    // errors grow with the number of doublings and not with the index.
    const double theta = static_cast<double>(k) * (wide(two_pi) / static_cast<double>(n));
    const WideComplex root = {std::cos(theta), std::sin(theta)};
    const auto next = static_cast<std::size_t>(k);  // z(k + 1)
    z[next] = store(root);
    // Stops the round at the shorter of a full doubling and the requested length. For nn = 6, k =
    // 2 fills z[2] and z[3], and k = 4 fills z[4] and, with last = 6 - 4 - 1 = 1, z[5].
    const std::int64_t last = std::min<std::int64_t>(2 * k, nn) - k - 1;
    for (std::int64_t i = 1; i <= last; ++i)
      z[next + static_cast<std::size_t>(i)] = store(times(root, widen(z[static_cast<std::size_t>(i)])));
  }
  return z;
}

// ---- Outer operations ----

Matrix<float> outer_product_r(ArrayView<const float> a, ArrayView<const float> b) {
  return outer<float>(a, b, [](float u, float v) { return single(wide(u) * wide(v)); });
}
Matrix<double> outer_product_d(ArrayView<const double> a, ArrayView<const double> b) {
  return outer<double>(a, b, [](double u, double v) { return u * v; });
}
Matrix<float> outer_quotient_r(ArrayView<const float> a, ArrayView<const float> b) {
  return outer<float>(a, b, [](float u, float v) { return single(wide(u) / wide(v)); });
}
Matrix<float> outer_sum_r(ArrayView<const float> a, ArrayView<const float> b) {
  return outer<float>(a, b, [](float u, float v) { return single(wide(u) + wide(v)); });
}
Matrix<float> outer_difference_r(ArrayView<const float> a, ArrayView<const float> b) {
  return outer<float>(a, b, [](float u, float v) { return single(wide(u) - wide(v)); });
}
Matrix<double> outer_difference_d(ArrayView<const double> a, ArrayView<const double> b) {
  return outer<double>(a, b, [](double u, double v) { return u - v; });
}
Matrix<std::int32_t> outer_difference_i(ArrayView<const std::int32_t> a, ArrayView<const std::int32_t> b) {
  return outer<std::int32_t>(a, b, wrap_sub);
}
Matrix<logical> outer_and(ArrayView<const logical> a, ArrayView<const logical> b) {
  // The bits are combined, not the truth values: 1 and 1 give 1, but 2 and 1 share no bit and give
  // 0. Inputs holding only 0 and 1 behave as a logical and.
  return outer<logical>(a, b, [](logical u, logical v) { return u & v; });
}

// ---- Scatter ----

void scatter_add_r(ArrayView<float> dest, ArrayView<const float> src, ArrayView<const std::int32_t> index) {
  scatter(dest, src, index, "scatter_add_r", add_r);
}
void scatter_add_d(ArrayView<double> dest, ArrayView<const double> src, ArrayView<const std::int32_t> index) {
  scatter(dest, src, index, "scatter_add_d", add_d);
}
void scatter_max_r(ArrayView<float> dest, ArrayView<const float> src, ArrayView<const std::int32_t> index) {
  scatter(dest, src, index, "scatter_max_r", max_of<float>);
}
void scatter_max_d(ArrayView<double> dest, ArrayView<const double> src, ArrayView<const std::int32_t> index) {
  scatter(dest, src, index, "scatter_max_d", max_of<double>);
}

// ---- Diagonal ----

void diagadd_rv(MatrixView<float> mat, ArrayView<const float> d) {
  // The sizes are compared before the first write; a 3 x 5 matrix needs exactly 3 values in d.
  const std::int32_t n = assert_eq2(d.size(), diagonal_length(mat.rows, mat.cols), "diagadd_rv");
  for (std::int32_t j = 1; j <= n; ++j) mat(j, j) = single(wide(mat(j, j)) + wide(d(j)));
}
void diagmult_rv(MatrixView<float> mat, ArrayView<const float> d) {
  const std::int32_t n = assert_eq2(d.size(), diagonal_length(mat.rows, mat.cols), "diagmult_rv");
  for (std::int32_t j = 1; j <= n; ++j) mat(j, j) = single(wide(mat(j, j)) * wide(d(j)));
}
void diagadd_rs(MatrixView<float> mat, float d) {
  const std::int32_t n = diagonal_length(mat.rows, mat.cols);
  for (std::int32_t j = 1; j <= n; ++j) mat(j, j) = single(wide(mat(j, j)) + wide(d));
}
void diagmult_rs(MatrixView<float> mat, float d) {
  const std::int32_t n = diagonal_length(mat.rows, mat.cols);
  for (std::int32_t j = 1; j <= n; ++j) mat(j, j) = single(wide(mat(j, j)) * wide(d));
}

std::vector<float> get_diag_rv(MatrixView<const float> mat) { return get_diag(mat, "get_diag_rv"); }
std::vector<double> get_diag_dv(MatrixView<const double> mat) { return get_diag(mat, "get_diag_dv"); }

void put_diag_rv(ArrayView<const float> v, MatrixView<float> mat) {
  const std::int32_t n = assert_eq2(v.size(), diagonal_length(mat.rows, mat.cols), "put_diag_rv");
  for (std::int32_t j = 1; j <= n; ++j) mat(j, j) = v(j);
}
void put_diag_rs(float value, MatrixView<float> mat) {
  const std::int32_t n = diagonal_length(mat.rows, mat.cols);
  for (std::int32_t j = 1; j <= n; ++j) mat(j, j) = value;
}

// ---- Identity and triangle masks ----

void identity_fill_r(MatrixView<float> mat) {
  for (std::int32_t j = 1; j <= mat.cols; ++j)
    for (std::int32_t i = 1; i <= mat.rows; ++i) mat(i, j) = 0.0f;
  // The ones go in after the zero fill, which would otherwise erase them. In a 2 x 3 matrix the
  // third column stays entirely zero.
  const std::int32_t n = diagonal_length(mat.rows, mat.cols);
  for (std::int32_t j = 1; j <= n; ++j) mat(j, j) = 1.0f;
}

Matrix<logical> upper_mask(std::int32_t rows, std::int32_t cols, std::int32_t extra) {
  return triangle_mask(rows, cols, [extra](std::int64_t d) { return d < extra; });
}
Matrix<logical> lower_mask(std::int32_t rows, std::int32_t cols, std::int32_t extra) {
  // extra is widened before the sign change, since negating the smallest int32 would overflow.
  // With extra = 2 the test is d > -2, which keeps the diagonal and the first one above it.
  return triangle_mask(rows, cols, [extra](std::int64_t d) { return d > -std::int64_t{extra}; });
}

// ---- Vector length ----

float euclid_length_r(ArrayView<const float> x) {
  // Squares of finite floats stay within double's range, so no scaling is needed: 1e30 squared is
  // 1e60, far beyond float but harmless here.
  double sum = 0.0;
  for (std::int32_t i = 1; i <= x.size(); ++i) sum = sum + wide(x(i)) * wide(x(i));
  return single(std::sqrt(sum));
}

}  // namespace kelvaron
