#include "other/sequences.h"

#include <algorithm>
#include <cstddef>

namespace kelvaron {

namespace {

// Two's-complement wrap-around for the integer forms (signed overflow is
// undefined in C++, unsigned arithmetic is not).
std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrap_mul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// The construction shared by the three arithmetic forms.  Acc is the type in
// which every sum is formed and in which the block increment is held; each
// element is converted to Elem when stored.
template <class Elem, class Acc, class Add, class Mul>
std::vector<Elem> step_sequence(Elem first, Acc step, std::int32_t n, Add add, Mul mul) {
  if (n <= 0) return {};
  std::vector<Elem> res(static_cast<std::size_t>(n));
  auto at = [&res](std::int64_t k) -> Elem& { return res[static_cast<std::size_t>(k - 1)]; };
  at(1) = first;
  const std::int64_t head = n <= 16 ? n : 8;
  for (std::int64_t k = 2; k <= head; ++k) at(k) = static_cast<Elem>(add(static_cast<Acc>(at(k - 1)), step));
  if (n <= 16) return res;
  Acc block = mul(static_cast<Acc>(8), step);
  for (std::int64_t k = 8; k < n; k *= 2) {
    const std::int64_t m = std::min<std::int64_t>(2 * k, n) - k;
    for (std::int64_t i = 1; i <= m; ++i) at(k + i) = static_cast<Elem>(add(block, static_cast<Acc>(at(i))));
    block = add(block, block);
  }
  return res;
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
  return step_sequence<std::int32_t, std::int32_t>(first, step, n, wrap_add, wrap_mul);
}

}  // namespace kelvaron
