// The vector forms of the incomplete gamma function of
// probability/incomplete_gamma.h.  gammp_v, gser_v and gcf_v work element by
// element on views and return a new contiguous vector.  Per element they do the operations of
// the scalar forms in the same order, spread over passes: each pass advances
// every element that has not converged yet, so a call takes as many passes
// as its slowest element, and one element that fails to converge ends the
// whole call.  ln Gamma comes from gammln_v, which can differ from gammln_s
// in the last bit; apart from that a vector result equals the scalar one.
#pragma once

#include <optional>
#include <vector>

#include "numlib/array_view.h"

namespace kelvaron {

// P(a_i, x_i) for every element.  Both methods run over the whole vector: the
// series on x_i where x_i < a_i + 1 and 0 elsewhere, the continued fraction on
// x_i elsewhere and 0 where the series applies; each element keeps the value
// of its own method.  Empty views give an empty vector.
// Fails: counts differ -> assert_eq2, tag "gammp_v"; some x_i < 0, a_i <= 0
// or a NaN -> assert2, tag "gammp_v args"; then as gser_v and gcf_v.
std::vector<float> gammp_v(ArrayView<const float> a, ArrayView<const float> x);

// P(a_i, x_i) by the series and Q(a_i, x_i) by the continued fraction; a > 0
// and x >= 0 are not checked.  Elements with x_i = 0 give 0 (series) and 1
// (continued fraction) at once.  When gln is given it must hold at least as
// many elements as a; its first n elements receive ln Gamma(a_i) for every
// i, also where x_i = 0, and any further elements are left as they were.
// Fail, in this order:
//   counts differ               -> assert_eq2, tag "gser_v" / "gcf_v"
//   some element not converged in ITMAX passes
//                               -> nrerror "a too large, ITMAX too small in gser_v" / "... in gcf_v"
//   gln shorter than a          -> nrerror "gser: Not enough space for gln" /
//                                  "gcf: Not enough space for gln"
std::vector<float> gser_v(ArrayView<const float> a, ArrayView<const float> x,
                          std::optional<ArrayView<float>> gln = std::nullopt);
std::vector<float> gcf_v(ArrayView<const float> a, ArrayView<const float> x,
                         std::optional<ArrayView<float>> gln = std::nullopt);

}  // namespace kelvaron
