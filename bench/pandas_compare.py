#!/usr/bin/python3
"""KELVARON's window statistics against the Python ways of computing them, in process.

    bench/pandas_compare.py [--pairs N[,N...]] [--rounds R] [BUILD_DIR]

Writes the synthetic series of N pairs (default 10^6 and 10^7,
bench/bench_series) to BUILD_DIR/bench-data, reads each with
kelvaron.read_series, then for windows of about 20 and 2000 points (tseg =
50 and 5000 years at the mean step of 2.5 years) times, in R interleaved
rounds (default 7; each round runs every way once, in an order that rotates
from round to round), the window mean, variance (divisor m - 1) and point
count of every window:

- kelvaron: kelvaron.running_stats, limits off and on (the exact bits, and
  with limits the variance's confidence limits too), on the float32 arrays;
- numba: a plain @njit loop that adds the points entering the forward time
  window and removes the one leaving it, Welford's update (compiled before
  the timing);
- cumsum: NumPy, the window ends by searchsorted over the times, the sums of
  x and x^2 as differences of cumulative sums;
- pandas: rolling mean, variance and count with min_periods=1 and a forward
  indexer over the times; pandas' FixedForwardWindowIndexer (a count of
  points) beside it for reference;
- bottleneck: move_mean and move_var (ddof 1) with a window of as many
  points, the counterpart on an evenly spaced series (bottleneck has no
  time windows; the same work per point).

The Python ways take the singles widened to double.  The indexers' window k
runs from point k through the last point with t <= t(k) + tseg: the time
window kelvaron uses (kelvaron keeps a point when t(j) - t(k) <= tseg, in
double, and stops two points before the end; neither changes the cost).
numba and bottleneck are optional: a column whose package is missing is
left out with a note.  Prints the median times and the ratio numba /
kelvaron, limits off and on, against the target of 1.5.

Needs the kelvaron module (installed, or its package on PYTHONPATH),
NumPy and pandas (Debian's python3-pandas; python3-numba and
python3-bottleneck for their columns).  BUILD_DIR (default build/bench)
must hold bench/bench_series (bench/run.sh builds it; or cmake --build
BUILD_DIR --target bench_series).
"""
import argparse
import os
import statistics
import subprocess
import sys
import time
import warnings

import numpy as np
import pandas as pd
from pandas.api.indexers import BaseIndexer, FixedForwardWindowIndexer


class ForwardTimeIndexer(BaseIndexer):
    """Window k: points k .. the last j with times[j] <= times[k] + tseg."""

    def get_window_bounds(self, num_values=0, min_periods=None, center=None, closed=None, step=None):
        start = np.arange(num_values, dtype=np.int64)
        end = np.searchsorted(self.times, self.times + self.tseg, side="right").astype(np.int64)
        return start, np.maximum(end, start + 1)


def pandas_way(values, indexer):
    r = values.rolling(indexer, min_periods=1)
    return r.mean(), r.var(), r.count()


def cumsum_way(t, x, tseg):
    """Forward time windows from cumulative sums (they round, and drift)."""
    n = t.size
    end = np.maximum(np.searchsorted(t, t + tseg, side="right"), np.arange(1, n + 1))
    s1 = np.concatenate(([0.0], np.cumsum(x)))
    s2 = np.concatenate(([0.0], np.cumsum(x * x)))
    m = (end - np.arange(n)).astype(np.float64)
    mean = (s1[end] - s1[:-1]) / m
    with np.errstate(invalid="ignore", divide="ignore"):
        var = (s2[end] - s2[:-1] - m * mean * mean) / (m - 1.0)
    return mean, var, m


def numba_way():
    """The add/remove Welford loop a user would write, or None without numba."""
    try:
        import numba
    except ImportError:
        return None, None

    @numba.njit
    def welford(t, x, tseg):
        n = t.size
        mean = np.empty(n)
        var = np.empty(n)
        count = np.empty(n, np.int64)
        j = 0
        m = 0
        mu = 0.0
        m2 = 0.0
        for k in range(n):
            while j < n and t[j] - t[k] <= tseg:
                m += 1
                d = x[j] - mu
                mu += d / m
                m2 += d * (x[j] - mu)
                j += 1
            mean[k] = mu
            var[k] = m2 / (m - 1) if m > 1 else np.nan
            count[k] = m
            m -= 1  # point k leaves
            if m > 0:
                d = x[k] - mu
                mu -= d / m
                m2 -= d * (x[k] - mu)
            else:
                mu = 0.0
                m2 = 0.0
        return mean, var, count

    welford(np.arange(8.0), np.arange(8.0), 2.0)  # compiled here, not in the timing
    return welford, numba.__version__


def bottleneck_way():
    try:
        import bottleneck
    except ImportError:
        return None, None

    def way(x, points):
        return (bottleneck.move_mean(x, points, min_count=1), bottleneck.move_var(x, points, min_count=1, ddof=1))

    return way, bottleneck.__version__


def interleaved(ways, rounds):
    """Median and best ms of each way, every round running each once in a rotating order."""
    names = list(ways)
    ms = {name: [] for name in names}
    for r in range(rounds):
        for i in range(len(names)):
            name = names[(i + r) % len(names)]
            t0 = time.perf_counter()
            result = ways[name]()
            ms[name].append((time.perf_counter() - t0) * 1e3)
            del result
    return {name: (statistics.median(v), min(v)) for name, v in ms.items()}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--pairs", default="1000000,10000000")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("build", nargs="?", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "bench"))
    args = ap.parse_args()
    try:
        sizes = [int(p) for p in args.pairs.split(",")]
    except ValueError:
        ap.error("--pairs wants whole numbers separated by commas")
    if min(sizes) < 3 or args.rounds < 1:
        ap.error("--pairs wants at least 3, --rounds at least 1")
    try:
        import kelvaron
    except ImportError:
        sys.exit("pandas_compare.py: no kelvaron module; install it (docs/reference.md) or put its package on PYTHONPATH")
    build = os.path.abspath(args.build)
    maker = os.path.join(build, "bench", "bench_series")
    if not os.access(maker, os.X_OK):
        sys.exit(f"pandas_compare.py: no {maker}; build it with: cmake --build {build} --target bench_series")
    welford, numba_version = numba_way()
    move, bottleneck_version = bottleneck_way()
    notes = []
    if welford is None:
        notes.append("numba not installed (python3-numba): its column and the target are left out")
    if move is None:
        notes.append("bottleneck not installed (python3-bottleneck): its column is left out")
    versions = f"pandas {pd.__version__}" + (f", numba {numba_version}" if welford else "") + (
        f", bottleneck {bottleneck_version}" if move else "")
    print(f"{args.rounds} interleaved rounds, {versions}; median ms (best)")
    for note in notes:
        print(f"note: {note}")
    heads = ["kelvaron", "kelvaron+lim"] + (["numba"] if welford else []) + ["cumsum", "pandas (time)"] + (
        ["bottleneck"] if move else []) + ["pandas (fixed)"]
    print(f"{'pairs':>9} {'pts/w':>6} " + " ".join(f"{h:>16}" for h in heads) +
          (f" {'numba/k':>8} {'numba/k+lim':>12} {'target':>7}" if welford else ""))
    ok = True
    data = os.path.join(build, "bench-data")
    os.makedirs(data, exist_ok=True)
    for pairs in sizes:
        series = os.path.join(data, f"s{pairs}.txt")
        if not os.path.exists(series) or os.path.getsize(series) == 0:
            subprocess.run([maker, str(pairs), "7", series], check=True)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # the series' precision notes
            read = kelvaron.read_series(series)
        t, x = np.asarray(read.t), np.asarray(read.x)
        t64, x64 = t.astype(np.float64), x.astype(np.float64)
        values = pd.Series(x64)
        for points in (20, 2000):
            tseg = points * 2.5
            wide_tseg = np.float64(np.float32(tseg))
            ways = {
                "kelvaron": lambda: kelvaron.running_stats(t, x, tseg, limits=False),
                "kelvaron+lim": lambda: kelvaron.running_stats(t, x, tseg, limits=True),
                "cumsum": lambda: cumsum_way(t64, x64, wide_tseg),
                "pandas (time)": lambda: pandas_way(values, ForwardTimeIndexer(times=t64, tseg=wide_tseg)),
                "pandas (fixed)": lambda: pandas_way(values, FixedForwardWindowIndexer(window_size=points + 1)),
            }
            if welford:
                ways["numba"] = lambda: welford(t64, x64, wide_tseg)
            if move:
                ways["bottleneck"] = lambda: move(x64, points + 1)
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                ms = interleaved(ways, args.rounds)
            line = f"{pairs:>9} {points:>6} " + " ".join(f"{ms[h][0]:>8.1f} ({ms[h][1]:>6.1f})" for h in heads)
            if welford:
                off = ms["numba"][0] / ms["kelvaron"][0]
                on = ms["numba"][0] / ms["kelvaron+lim"][0]
                reached = off >= 1.5 and on >= 1.5
                ok = ok and reached
                line += f" {off:>8.2f} {on:>12.2f} {'>= 1.5' if reached else 'BELOW':>7}"
            print(line, flush=True)
        del read, t, x, t64, x64, values
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
