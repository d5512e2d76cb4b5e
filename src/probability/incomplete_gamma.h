// The regularized incomplete gamma function
//   P(a, x) = 1/Gamma(a) * Integral_0^x t^(a-1) e^(-t) dt,   a > 0, x >= 0,
// and its complement Q(a, x) = 1 - P(a, x), in single precision.
//
// gammp_s chooses the method: the power series (gser_s) for x < a + 1, the
// continued fraction for Q (gcf_s) for x >= a + 1.  Both end with the
// prefactor exp(a ln x - x - ln Gamma(a)); its exponent is rounded to single
// precision first, and an exponent at or below -88.02899932861328 gives
// exactly 0 (incomplete_gamma_detail.h derives that floor).  Every working
// quantity is a single-precision variable assigned from a double-precision
// evaluation.
//
// Each method stops after ITMAX = 100 passes.  That limit, not the
// accuracy, decides where the methods fail: the series fails once a exceeds
// about 360 with x just below a + 1, the continued fraction for a of several
// thousand just above x = a + 1; through chi2_quantile it decides which
// window sizes stop a run with confidence limits (chi2_quantile.h).
//
// References:
//   Abramowitz & Stegun, Handbook of Mathematical Functions (1964), 6.5.29
//   (the series gamma*(a, x) = e^-x sum x^n / Gamma(a + n + 1)) and 6.5.31
//   (the continued fraction of Gamma(a, x)).
//   The continued fraction is evaluated by the modified Lentz method:
//   W. J. Lentz, Applied Optics 15 (1976) 668, with the zero-denominator
//   guard of I. J. Thompson & A. R. Barnett, J. Comput. Phys. 64 (1986) 490.
//   ln Gamma: log_gamma.h (Lanczos).
//
// The vector forms gammp_v, gser_v and gcf_v are in
// numlib/incomplete_gamma_vector.h.
#pragma once

#include <optional>
#include <string_view>

namespace kelvaron {

// P(a, x), a > 0, x >= 0 (x = -0 passes).
// Fails (ends the run):
//   x < 0, a <= 0 or a NaN       -> assert2, tag "gammp_s args"
//   series not converged (x < a + 1)
//                                -> nrerror "a too large, ITMAX too small in gser_s"
//   fraction not converged       -> nrerror "a too large, ITMAX too small in gcf_s"
float gammp_s(float a, float x);

// P(a, x) by the series; a > 0 and x >= 0 are not checked.  x = 0 gives 0
// at once.  When gln is given and x != 0 it receives ln Gamma(a).
// Fails: no convergence in ITMAX passes
//   -> nrerror "a too large, ITMAX too small in gser_s" (gln left alone).
float gser_s(float a, float x, float* gln = nullptr);

// Q(a, x) by the continued fraction; x = 0 gives 1 at once; as gser_s
// otherwise.  Fails: -> nrerror "a too large, ITMAX too small in gcf_s".
float gcf_s(float a, float x, float* gln = nullptr);

// The same under names that say what they compute; the short names above
// are those the library's documentation and stop texts use, and stay.
inline float gamma_p(float a, float x) { return gammp_s(a, x); }
inline float gamma_p_series(float a, float x, float* gln = nullptr) { return gser_s(a, x, gln); }
inline float gamma_q_fraction(float a, float x, float* gln = nullptr) { return gcf_s(a, x, gln); }

// Which iteration limit a checked evaluation met.
enum class GammaLimit { none, series, fraction };

struct GammaValue {
  float value;       // P(a, x) when limit is none, else 0
  GammaLimit limit;  // the method that ran out of passes, if any
};

// P(a, x) exactly as gammp_s computes it (same operations, same bits), but
// an exhausted iteration limit is returned instead of ending the run.  The
// argument check still ends the run: assert2, tag "gammp_s args".
GammaValue gammp_checked(float a, float x);

// The same for many x at one a, as a search probes them: ln Gamma(a), which
// every converged evaluation needs, is computed once, at the first, and kept
// in `gln` for the others.  gammln_s is a pure function of a, so the bits
// are those of gammp_checked(a, x); `gln` must start empty for each a.
GammaValue gammp_checked(float a, float x, std::optional<float>& gln);

// The stop text of gammp_s for a limit ("a too large, ITMAX too small in
// gser_s" / "... in gcf_s"); empty for GammaLimit::none.
std::string_view gamma_limit_text(GammaLimit limit);

}  // namespace kelvaron
