/*
 * Builds arithmetic and geometric progressions by filling a short head element by element and then
 * deriving each further block from the elements already stored. Two templates hold the scalar
 * constructions, and the public functions choose the element type, the wider working type and the
 * operations passed to them. The matrix form repeats the geometric scheme by hand, one column at a
 * time. The order of operations fixes the rounding, so rearranging a loop can change results.
 */
#include "numlib/sequences.h"

#include <algorithm>
#include <cstddef>

#include "base/assertions.h"
#include "base/fp_model.h"
#include "numlib/wrap_int.h"

namespace kelvaron {

namespace {

using fp::plus;
using fp::store;
using fp::times;
using fp::widen;

// The construction shared by the three arithmetic forms.  Acc is the type in
// which every sum is formed and in which the block increment is held; each
// element is converted to Elem when stored.
template <class Elem, class Acc, class Add, class Mul>
std::vector<Elem> step_sequence(Elem first, Acc step, std::int32_t n, Add add, Mul mul) {
  // Leaves before a negative n is cast to a huge size and before at(1) touches an empty vector.
  if (n <= 0) return {};
  std::vector<Elem> res(static_cast<std::size_t>(n));
  auto at = [&res](std::int64_t k) -> Elem& { return res[static_cast<std::size_t>(k - 1)]; };
  at(1) = first;
  // For n from 9 to 16 the head is the whole sequence, so the block scheme starts only at 17.
  const std::int64_t head = n <= 16 ? n : 8;
  for (std::int64_t k = 2; k <= head; ++k) at(k) = static_cast<Elem>(add(static_cast<Acc>(at(k - 1)), step));
  if (n <= 16) return res;
  Acc block = mul(static_cast<Acc>(8), step);
  // With n = 20, k = 8 fills elements 9 to 16 as 8 * step plus elements 1 to 8; then k = 16 fills
  // 17 to 20 as 16 * step plus elements 1 to 4. The 64-bit k keeps 2 * k from overflowing when n
  // is near the 32-bit limit.
  for (std::int64_t k = 8; k < n; k *= 2) {
    const std::int64_t m = std::min<std::int64_t>(2 * k, n) - k;
    // Since m never exceeds k, at(i) is always an element finished before this block.
    for (std::int64_t i = 1; i <= m; ++i) at(k + i) = static_cast<Elem>(add(block, static_cast<Acc>(at(i))));
    block = add(block, block);
  }
  return res;
}

// The construction shared by the four geometric forms.  `times` forms
// Acc x Acc products, `store` rounds one to an element, `widen` turns an
// element into an operand.
template <class Elem, class Acc, class Times, class Store, class Widen>
std::vector<Elem> ratio_sequence(Elem first, Acc factor, std::int32_t n, Times times, Store store, Widen widen) {
  if (n <= 0) return {};
  std::vector<Elem> res(static_cast<std::size_t>(n));
  auto at = [&res](std::int64_t k) -> Elem& { return res[static_cast<std::size_t>(k - 1)]; };
  at(1) = first;
  if (n <= 4) {
    for (std::int64_t k = 2; k <= n; ++k) at(k) = store(times(widen(at(k - 1)), factor));
    return res;
  }
  at(2) = store(times(widen(at(1)), factor));
  Acc block = times(factor, factor);
  // With n = 10, elements 3 and 4 use factor^2, 5 to 8 use factor^4, and 9 and 10 use factor^8;
  // the min cuts that last block from eight elements to two.
  for (std::int64_t k = 2; k < n; k *= 2) {
    const std::int64_t m = std::min<std::int64_t>(2 * k, n) - k;
    for (std::int64_t i = 1; i <= m; ++i) at(k + i) = store(times(block, widen(at(i))));
    block = times(block, block);
  }
  return res;
}

// The complex product, rounded once per part.
std::complex<float> complex_times(std::complex<float> a, std::complex<float> b) {
  return store(times(widen(a), widen(b)));
}

}  // namespace

std::vector<float> step_sequence_r(float first, float step, std::int32_t n) {
  return step_sequence<float, double>(
      first, static_cast<double>(step), n, [](double a, double b) { return a + b; },
      [](double a, double b) { return a * b; });
}

std::vector<double> step_sequence_d(double first, double step, std::int32_t n) {
  return step_sequence<double, double>(
      first, step, n, [](double a, double b) { return a + b; }, [](double a, double b) { return a * b; });
}

std::vector<std::int32_t> step_sequence_i(std::int32_t first, std::int32_t step, std::int32_t n) {
  // The wrapping operations are needed because overflow in plain signed arithmetic is undefined in
  // C++.
  return step_sequence<std::int32_t, std::int32_t>(first, step, n, wrap_add, wrap_mul);
}

std::vector<float> ratio_sequence_r(float first, float factor, std::int32_t n) {
  return ratio_sequence<float, double>(
      first, wide(factor), n, [](double a, double b) { return a * b; }, single, wide);
}

std::vector<double> ratio_sequence_d(double first, double factor, std::int32_t n) {
  const auto same = [](double a) { return a; };
  return ratio_sequence<double, double>(
      first, factor, n, [](double a, double b) { return a * b; }, same, same);
}

std::vector<std::int32_t> ratio_sequence_i(std::int32_t first, std::int32_t factor, std::int32_t n) {
  const auto same = [](std::int32_t a) { return a; };
  return ratio_sequence<std::int32_t, std::int32_t>(first, factor, n, wrap_mul, same, same);
}

std::vector<std::complex<float>> ratio_sequence_c(std::complex<float> first, std::complex<float> factor,
                                                  std::int32_t n) {
  const auto same = [](std::complex<float> a) { return a; };
  return ratio_sequence<std::complex<float>, std::complex<float>>(first, factor, n, complex_times, same, same);
}

Matrix<double> ratio_sequence_dv(ArrayView<const double> first, ArrayView<const double> factor, std::int32_t n) {
  const std::int32_t m = first.size();
  // Checked ahead of the empty return, so too few factors end the run even when n <= 0.
  assert1(factor.size() >= m, "ratio_sequence_dv");
  Matrix<double> res(m, n);
  // Matrix turns a negative n into zero columns, so this also protects the write to column 1
  // below.
  if (res.rows == 0 || res.cols == 0) return res;
  for (std::int32_t j = 1; j <= m; ++j) res(j, 1) = first(j);
  if (n <= 4) {
    for (std::int32_t k = 2; k <= n; ++k)
      for (std::int32_t j = 1; j <= m; ++j) res(j, k) = res(j, k - 1) * factor(j);
    return res;
  }
  std::vector<double> block(static_cast<std::size_t>(m));
  for (std::int32_t j = 1; j <= m; ++j) {
    res(j, 2) = res(j, 1) * factor(j);
    block[static_cast<std::size_t>(j - 1)] = factor(j) * factor(j);
  }
  // Same block bounds and products as in ratio_sequence, so each row is rounded like the result of
  // ratio_sequence_d; a change to one has to be made in the other.
  for (std::int64_t k = 2; k < n; k *= 2) {
    const std::int64_t width = std::min<std::int64_t>(2 * k, n) - k;
    for (std::int64_t i = 1; i <= width; ++i) {
      const auto to = static_cast<std::int32_t>(k + i), from = static_cast<std::int32_t>(i);
      // The row index runs innermost because a column is contiguous in Matrix.
      for (std::int32_t j = 1; j <= m; ++j) res(j, to) = block[static_cast<std::size_t>(j - 1)] * res(j, from);
    }
    for (double& t : block) t = t * t;
  }
  return res;
}

}  // namespace kelvaron
