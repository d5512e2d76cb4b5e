#!/usr/bin/python3
"""The added statistics of more than 10^5 windows against references
computed exactly (Python integers) and rounded once to single
precision: every bit must agree (the mean's limits within 1e-6 relative of
mpmath's t quantile).

The series: small integers at scales across the whole single range, values
of every exponent in one series (the wide integer sums), pairs of
neighbouring singles (quantiles at rounding midpoints), ties and constant
stretches, a large level against a small spread, and times that fall now and
then (window ends that go back).  Usage: extras_reference.py EXTRAS_PROBE
"""
import math
import random
import struct
import subprocess
import sys
from fractions import Fraction

STATS = "sd,min,max,median,quantiles,meanci,ar1,varx"
QUANTILES = [0.0, 0.05, 0.25, 1.0 / 3.0, 0.95, 1.0]


def f32(v):
    """The single nearest to the float v (round to nearest, ties to even)."""
    return struct.unpack("f", struct.pack("f", v))[0]


def bits(v):
    return struct.unpack("<I", struct.pack("<f", v))[0]


def round_single(n, d):
    """The single nearest to n / d (integers, d > 0), ties to even; the overflow is Inf."""
    if n == 0:
        return 0.0
    sign = -1.0 if n < 0 else 1.0
    n = abs(n)
    e = n.bit_length() - d.bit_length()  # 2^(e-1) < n / d < 2^(e+1)
    if (n << max(0, -e)) < (d << max(0, e)):
        e -= 1  # now 2^e <= n / d < 2^(e+1)
    unit = max(e, -126) - 23
    num, den = (n, d << unit) if unit >= 0 else (n << -unit, d)
    r, rest = divmod(num, den)
    if 2 * rest > den or (2 * rest == den and r % 2 == 1):
        r += 1
    if r * 2.0**unit >= 2.0**128:
        return sign * float("inf")
    return sign * r * 2.0**unit


def series_cases(rng):
    """(name, tseg, times, values) with single times and values."""
    n = 6000
    for case in range(18):
        kind = case % 6
        scale = rng.randint(-140, 100)
        if kind == 0:  # small integers at one scale
            xs = [rng.randint(-1000, 1000) * 2.0**scale for _ in range(n)]
        elif kind == 1:  # every exponent at once
            xs = [f32(rng.choice((-1, 1)) * rng.random() * 2.0 ** rng.randint(-149, 127)) for _ in range(n)]
        elif kind == 2:  # neighbouring singles: midpoints of the quantiles
            base = f32(rng.random() * 2.0 ** rng.randint(-100, 100))
            up = struct.unpack("f", struct.pack("I", bits(base) + 1))[0]
            xs = [rng.choice((base, up)) for _ in range(n)]
        elif kind == 3:  # ties and constant stretches
            pool = [f32(rng.gauss(0, 1) * 2.0**scale) for _ in range(4)]
            xs = []
            while len(xs) < n:
                xs += [rng.choice(pool)] * rng.randint(1, 9)
            xs = xs[:n]
        elif kind == 4:  # a large level against a small spread
            xs = [f32(1e8 + rng.choice((0, 8)) + rng.randint(-2, 2) * 8) for _ in range(n)]
        else:  # plain single noise
            xs = [f32(rng.gauss(3.0, 0.5)) for _ in range(n)]
        ts, t = [], 0.0
        for _ in range(n):
            t += rng.choice((1.0, 1.0, 1.0, 0.5, 2.0)) if rng.random() > 0.01 else -3.0
            ts.append(t)
        tseg = float(rng.choice((1, 2, 3, 5, 8, 12)))
        yield "case %d (kind %d)" % (case, kind), tseg, ts, [f32(x) for x in xs]


def t_quantile(q, nu, cache={}):
    import mpmath

    if (q, nu) not in cache:
        mpmath.mp.dps = 30
        a = mpmath.mpf(nu) / 2

        def tail(t):
            return mpmath.betainc(a, mpmath.mpf(1) / 2, 0, nu / (nu + t * t), regularized=True) / 2

        t0 = mpmath.mpf(2)
        cache[(q, nu)] = mpmath.findroot(lambda t: mpmath.log(tail(t)) - mpmath.log(q), t0)
    return cache[(q, nu)]


def check(name, tseg, ts, xs, probe, alpha):
    pairs = "".join("%s %s\n" % (float(t).hex(), float(x).hex()) for t, x in zip(ts, xs))
    out = subprocess.run(
        [probe, repr(tseg), STATS, ",".join(repr(p) for p in QUANTILES), "single", repr(alpha)],
        input=pairs,
        capture_output=True,
        text=True,
        check=True,
    ).stdout.split("\n")
    rows = [line.split() for line in out[1:] if line]
    scaled = [int(x * 2.0**149) if abs(x) < 2.0**-20 else int(x) << 149 if x == int(x) else int(Fraction(x) * 2**149) for x in xs]
    qfr = [f32(p).as_integer_ratio() for p in QUANTILES]
    failures = 0
    for k, row in enumerate(rows):
        m = int(row[0])
        got = [struct.unpack("<f", struct.pack("<I", int(h, 16)))[0] for h in row[1:]]
        tmean, xmean, var = got[0:3]
        sd, mn, mx, med = got[3:7]
        qs = got[7 : 7 + len(QUANTILES)]
        lo, hi, ar1, varx = got[7 + len(QUANTILES) :]
        w = scaled[k : k + m]
        vals = xs[k : k + m]
        expect = {}
        expect["sd"] = f32(var**0.5)  # correctly rounded: 53 >= 2 * 24 + 2 bits
        order = lambda v: (v, math.copysign(1.0, v))  # -0 before +0
        expect["min"] = min(vals, key=order)
        expect["max"] = max(vals, key=order)
        srt = sorted(w)
        for name_p, (pn, pd) in zip(["median"] + ["Q%r" % p for p in QUANTILES], [(1, 2)] + qfr):
            j, rest = divmod((m - 1) * pn, pd)
            num = srt[j] * pd + (rest * (srt[j + 1] - srt[j]) if rest else 0)
            expect[name_p] = round_single(num, pd << 149)
        s = sum(w)
        q = sum(v * v for v in w)
        dd = m * q - s * s
        expect["varx"] = round_single(dd, m * (m - 1) << 298) if m >= 2 else None
        if m >= 3 and dd != 0:
            p = sum(w[i] * w[i + 1] for i in range(m - 1))
            num = m * m * p - m * s * (2 * s - w[0] - w[-1]) + (m - 1) * s * s
            expect["ar1"] = round_single(num, m * dd)
        else:
            expect["ar1"] = None  # NaN
        gotten = {"sd": sd, "min": mn, "max": mx, "median": med, "varx": varx, "ar1": ar1}
        for name_p, v in zip(["Q%r" % p for p in QUANTILES], qs):
            gotten[name_p] = v
        for key, want in expect.items():
            have = gotten[key]
            if want is None:
                ok = have != have or key == "varx" and bits(have) == bits(var)
            else:
                ok = bits(have) == bits(want) or (want == 0 and have == 0 and key != "min" and key != "max")
            if not ok:
                failures += 1
                if failures <= 10:
                    print("%s window %d (m %d): %s is %r, exactly rounded %r" % (name, k + 1, m, key, have, want))
        if k % 97 == 0 and m >= 2:  # the mean's limits against mpmath, on a sample
            import mpmath

            t = t_quantile(Fraction(alpha) / 2, m - 1)
            half = t * mpmath.mpf(sd) / mpmath.sqrt(m)
            for v, want in ((lo, xmean - half), (hi, xmean + half)):
                if abs(want) > 0 and abs((v - want) / want) > 1e-6 and abs(v - want) > 1e-6 * abs(xmean):
                    failures += 1
                    print("%s window %d: mean limit %r, mpmath %s" % (name, k + 1, v, mpmath.nstr(want, 12)))
    return len(rows), failures


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    try:
        import mpmath  # noqa: F401
    except ImportError:
        print("mpmath (python3-mpmath) is not installed: skipped")
        return 77
    rng = random.Random(23)
    windows = failures = 0
    for name, tseg, ts, xs in series_cases(rng):
        n, f = check(name, tseg, ts, xs, sys.argv[1], f32(rng.choice((0.05, 0.01, 0.3))))
        windows += n
        failures += f
    print("%d windows, %d values not the exactly rounded ones" % (windows, failures))
    if windows < 100000:
        print("too few windows")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
