#!/usr/bin/python3
"""KELVARON's window statistics against pandas' rolling ones, in process.

    bench/pandas_compare.py [--pairs N] [--rounds R] [BUILD_DIR]

Writes the synthetic series of N pairs (default 10^6, bench/bench_series) to
BUILD_DIR/bench-data, then for windows of about 20 and 2000 points (tseg =
50 and 5000 years at the mean step of 2.5 years) times, R rounds each
(default 7):

- kelvaron: the window table (ends, means, variances, point counts) in the
  process of bench/window_timer, the series already read;
- pandas: rolling mean, variance (ddof 1) and count over the same values,
  the series already in a Series of doubles (the singles, widened), with
  min_periods=1 and a forward indexer over the times.

The indexer is a BaseIndexer whose window k runs from point k through the
last point with t <= t(k) + tseg: the time-based forward window kelvaron
uses (kelvaron keeps a point when t(j) - t(k) <= tseg, formed in double,
and stops two points before the end; neither changes the cost).  pandas'
FixedForwardWindowIndexer counts points, not time, so it is timed beside it
for reference only.  Prints the median times, the ratio pandas / kelvaron
and whether it reaches the target of 5.  Needs Debian's python3-pandas.

BUILD_DIR (default build/bench) must hold bench/window_timer and
bench/bench_series (bench/run.sh builds them; or cmake --build BUILD_DIR
--target window_timer bench_series).
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

import numpy as np
import pandas as pd
from pandas.api.indexers import BaseIndexer, FixedForwardWindowIndexer


class ForwardTimeIndexer(BaseIndexer):
    """Window k: points k .. the last j with times[j] <= times[k] + tseg."""

    def get_window_bounds(self, num_values=0, min_periods=None, center=None, closed=None, step=None):
        start = np.arange(num_values, dtype=np.int64)
        end = np.searchsorted(self.times, self.times + self.tseg, side="right").astype(np.int64)
        return start, np.maximum(end, start + 1)


def pandas_times(values, indexer, rounds):
    ms = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        r = values.rolling(indexer, min_periods=1)
        mean, var, count = r.mean(), r.var(), r.count()
        ms.append((time.perf_counter() - t0) * 1e3)
        del mean, var, count
    return ms


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--pairs", type=int, default=1000000)
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("build", nargs="?", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "bench"))
    args = ap.parse_args()
    if args.pairs < 3 or args.rounds < 1:
        ap.error("--pairs wants at least 3, --rounds at least 1")
    build = os.path.abspath(args.build)
    timer = os.path.join(build, "bench", "window_timer")
    maker = os.path.join(build, "bench", "bench_series")
    for tool in (timer, maker):
        if not os.access(tool, os.X_OK):
            sys.exit(f"pandas_compare.py: no {tool}; build it with: cmake --build {build} --target window_timer bench_series")
    data = os.path.join(build, "bench-data")
    os.makedirs(data, exist_ok=True)
    series = os.path.join(data, f"s{args.pairs}.txt")
    if not os.path.exists(series) or os.path.getsize(series) == 0:
        subprocess.run([maker, str(args.pairs), "7", series], check=True)
    table = pd.read_csv(series, sep=r"\s+", comment="#", header=None, dtype=np.float32)
    times = table[0].to_numpy(dtype=np.float64)
    values = pd.Series(table[1].to_numpy(dtype=np.float64))

    print(f"{args.pairs} pairs, {args.rounds} rounds, pandas {pd.__version__}; median ms (best)")
    print(f"{'pts/w':>6} {'windows':>9} {'kelvaron':>17} {'pandas (time)':>17} {'ratio':>6} {'target':>7}"
          f" {'pandas (fixed)':>17}")
    ok = True
    for points in (20, 2000):
        tseg = points * 2.5
        out = subprocess.run([timer, series, repr(tseg), str(args.rounds)], check=True, capture_output=True,
                             text=True).stdout.split()
        fields = dict(zip(out[0::2], out[1::2]))
        ours = float(fields["median_ms"])
        indexer = ForwardTimeIndexer(times=times, tseg=np.float64(np.float32(tseg)))
        theirs = pandas_times(values, indexer, args.rounds)
        fixed = pandas_times(values, FixedForwardWindowIndexer(window_size=points + 1), args.rounds)
        ratio = statistics.median(theirs) / ours
        ok = ok and ratio >= 5
        print(f"{points:>6} {fields['windows']:>9} {ours:>8.1f} ({float(fields['best_ms']):>6.1f})"
              f" {statistics.median(theirs):>8.1f} ({min(theirs):>6.1f}) {ratio:>6.1f} {'>= 5' if ratio >= 5 else 'BELOW':>7}"
              f" {statistics.median(fixed):>8.1f} ({min(fixed):>6.1f})")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
