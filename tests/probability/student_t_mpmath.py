#!/usr/bin/python3
"""The Student-t quantile of src/probability/student_t.cpp against mpmath's
incomplete beta function: within 1e-10 relative, for degrees of freedom from
1 to 10^9 (both sides of the switch to the expansion at 10^5) and upper
tails from 5e-31 to 0.4999.  Usage: student_t_mpmath.py EXTRAS_PROBE"""
import subprocess
import sys


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    try:
        import mpmath
    except ImportError:
        print("mpmath (python3-mpmath) is not installed: skipped")
        return 77
    mpmath.mp.dps = 40
    cases = [
        (q, nu)
        for nu in (1, 2, 3, 4, 5, 7, 10, 11, 15, 30, 101, 1000, 10**4, 99999, 10**5, 10**6, 10**9)
        for q in (0.5e-30, 0.5e-10, 1e-6, 0.0005, 0.025, 0.05, 0.25, 0.4999)
    ]
    out = subprocess.run(
        [sys.argv[1], "--t-quantile"],
        input="".join("%r %d\n" % c for c in cases),
        capture_output=True,
        text=True,
        check=True,
    ).stdout.split()
    worst, bad = 0.0, 0
    for (q, nu), text in zip(cases, out):
        t = mpmath.mpf(text)
        a = mpmath.mpf(nu) / 2

        def log_tail(s):
            return mpmath.log(mpmath.betainc(a, mpmath.mpf(1) / 2, 0, nu / (nu + s * s), regularized=True) / 2)

        root = mpmath.findroot(lambda s: log_tail(s) - mpmath.log(q), t)
        rel = float(abs((t - root) / root))
        worst = max(worst, rel)
        if rel > 1e-10:
            bad += 1
            print("nu %d, tail %r: %s, mpmath %s" % (nu, q, text, mpmath.nstr(root, 20)))
    print("%d quantiles, worst relative error %.3g" % (len(cases), worst))
    return 1 if bad or len(out) != len(cases) else 0


if __name__ == "__main__":
    sys.exit(main())
