#!/usr/bin/python3
# Writes chi2_reference.inc: chi-square quantiles at 25 digits for
# chi2_accurate_test.cpp.  Needs Debian's python3-mpmath and python3-scipy
# (scipy only for the starting points).  Run: /usr/bin/python3 chi2_reference.py > chi2_reference.inc
#
# Each quantile is the root in u = ln(x/2) of ln T(nu/2, e^u) = ln tail, by
# mpmath's secant method to 1e-32 at 40 digits, where T is
#   the lower tail P: mpmath.gammainc(a, 0, h, regularized=True), or where
#     mpmath's series gives up (nu = 1e8), h^a e^-h / Gamma(a + 1) *
#     1F1(1; a + 1; h) with up to 1e7 terms;
#   the upper tail Q: mpmath.gammainc(a, h, inf, regularized=True) up to nu =
#     1e7; beyond, where its series gives up, the integral
#     h^(a-1) e^-h / Gamma(a) * Integral_0^inf exp((a-1) log1p(s/h) - s) ds
#     by mpmath.quad, split at multiples of the integrand's width.  At a =
#     5e6 the two ways agree to 34 digits.
import math
import mpmath as mp
import scipy.special as sp

mp.mp.dps = 40


def start(a, t, upper):
    a = float(a)
    try:
        h = sp.gammainccinv(a, t) if upper else sp.gammaincinv(a, t)
    except Exception:
        h = 0
    if not (h > 0 and math.isfinite(h)):
        if upper:
            h = a + 60 + 2 * math.sqrt(a * (-math.log(t)))
        else:
            h = math.exp((math.log(t) + math.lgamma(a + 1)) / a)
    return h


def q_by_integral(a, h):
    pre = mp.exp((a - 1) * mp.log(h) - h - mp.loggamma(a))
    g = lambda s: mp.exp((a - 1) * mp.log1p(s / h) - s)
    w = min(h / (h - a + 1), mp.sqrt(h)) if h > a else mp.sqrt(h)
    pts = [0] + [w * k for k in (0.25, 0.5, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 64, 128)] + [mp.inf]
    return pre * mp.quad(g, pts)


def tail(a, h, upper):
    if upper:
        if a > 5e6:
            return q_by_integral(a, h)
        return mp.gammainc(a, h, mp.inf, regularized=True)
    try:
        return mp.gammainc(a, 0, h, regularized=True)
    except mp.libmp.libhyper.NoConvergence:
        return mp.exp(a * mp.log(h) - h - mp.loggamma(a + 1)) * mp.hyp1f1(1, a + 1, h, maxterms=10**7)


def quantile(nu, t, upper):
    a = mp.mpf(nu) / 2
    target = mp.log(mp.mpf(t))
    f = lambda u: mp.log(tail(a, mp.exp(u), upper)) - target
    u0 = mp.log(start(a, float(mp.mpf(t)), upper))
    u = mp.findroot(f, (u0, u0 * (1 + mp.mpf('1e-9')) + mp.mpf('1e-9')), solver='secant',
                    tol=mp.mpf(10)**-32, maxsteps=200)
    return 2 * mp.exp(u)


NUS = [2, 3, 4, 5, 7, 10, 14, 20, 31, 50, 77, 120, 200, 316, 499, 500, 501, 750, 998, 999, 1000, 1001, 1415, 2000,
       3162, 5000, 10000, 31623, 100000, 316228, 1000000, 3162278, 10000000, 31622777, 100000000]
# 2^-150, half the smallest positive float: the smallest alpha/2.
TAILS = [mp.ldexp(1, -150), '1e-300', '1e-100', '1e-30', '1e-12', '5e-8', '1e-4', '0.0025', '0.025',
         '0.1', '0.3', '0.5']

if __name__ == '__main__':
    print('// nu, smaller tail, whether it is the upper one, quantile; from chi2_reference.py')
    for nu in NUS:
        for t in TAILS:
            for upper in (False, True):
                x = quantile(nu, t, upper)
                print('{%d, %sL, %s, %sL},' % (nu, mp.nstr(mp.mpf(t), 25), 'true' if upper else 'false',
                                               mp.nstr(x, 25)), flush=True)
