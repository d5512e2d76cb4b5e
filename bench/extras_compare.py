#!/usr/bin/python3
"""The added statistics' cost: every one of them against none, and pandas'
rolling median on the same windows.

    bench/extras_compare.py [--pairs N] [--rounds R] [BUILD_DIR]

On the synthetic series of N pairs (default 10^6, bench/bench_series) with
windows of about 200 points (tseg = 500 years at the mean step of 2.5),
with stats = sd, min, max, median, quantiles, meanci, ar1, varx and
quantiles = 0.05, 0.95 against none, R rounds each (default 7), the two
taken in turn every round so that a machine others share favours neither:
- in process (bench/extras_timer): the window table and the added columns
  (with none: the check of the variance's excess alone);
- the program's whole run (reading, statistics, writing the result to
  /dev/shm or the build folder);
- pandas: rolling median over the same forward windows (the BaseIndexer of
  bench/pandas_compare.py), the series already in memory.
Prints the median times and the medians of the rounds' ratios (the
target: within 3x of none).  Pin it to quiet cores (taskset -c 2,3
bench/extras_compare.py) on a shared machine.  Needs bench/extras_timer, bench/bench_series and kelvaron in
BUILD_DIR (default build/bench; cmake --build BUILD_DIR --target kelvaron
extras_timer bench_series) and Debian's python3-pandas for the last line.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

ALL = "sd,min,max,median,quantiles,meanci,ar1,varx"


def run_ms(cmd):
    t0 = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.perf_counter() - t0) * 1e3


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--pairs", type=int, default=1000000)
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("build", nargs="?", default=os.path.join(here, "..", "build", "bench"))
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    timer = os.path.join(build, "bench", "extras_timer")
    maker = os.path.join(build, "bench", "bench_series")
    program = os.path.join(build, "kelvaron")
    for tool in (timer, maker, program):
        if not os.access(tool, os.X_OK):
            sys.exit(f"extras_compare.py: no {tool}; cmake --build {build} --target kelvaron extras_timer bench_series")
    data = os.path.join(build, "bench-data")
    os.makedirs(data, exist_ok=True)
    series = os.path.join(data, f"s{args.pairs}.txt")
    if not os.path.exists(series) or os.path.getsize(series) == 0:
        subprocess.run([maker, str(args.pairs), "7", series], check=True)
    tseg = 500.0

    out = subprocess.run([timer, series, repr(tseg), str(args.rounds), ALL, "0.05,0.95"], check=True,
                         capture_output=True, text=True).stdout.split()
    timed = dict(zip(out[0::2], out[1::2]))
    out_dir = "/dev/shm" if os.path.isdir("/dev/shm") else data
    with tempfile.TemporaryDirectory(dir=out_dir) as tmp:
        cfgs = {}
        for name, extra in (("none", ""), ("all", "stats = 'sd', 'min', 'max', 'median', 'quantiles', 'meanci', "
                                                  "'ar1', 'varx', quantiles = 0.05, 0.95")):
            cfgs[name] = os.path.join(tmp, name + ".cfg")
            with open(cfgs[name], "w") as f:
                f.write(f"&cfg\ntseg = {tseg}, fnin = '{series}', fnout = '{os.path.join(tmp, name + '.res')}'\n"
                        f"{extra}\n/\n")
        run_none, run_all = [], []
        for _ in range(args.rounds):
            run_none.append(run_ms([program, cfgs["none"]]))
            run_all.append(run_ms([program, cfgs["all"]]))
    whole = statistics.median(a / b for a, b in zip(run_all, run_none))
    print(f"{args.pairs} pairs, {timed['windows']} windows of about 200 points; medians of {args.rounds} rounds")
    print(f"in process: none {float(timed['none_ms']):.1f} ms, all {float(timed['stats_ms']):.1f} ms "
          f"({float(timed['ratio']):.2f}x, target 3x)")
    print(f"whole run:  none {statistics.median(run_none):.1f} ms, all {statistics.median(run_all):.1f} ms "
          f"({whole:.2f}x, target 3x)")
    try:
        import numpy as np
        import pandas as pd
        from pandas_compare import ForwardTimeIndexer
    except ImportError:
        print("pandas: not installed (python3-pandas)")
        return 0
    table = pd.read_csv(series, sep=r"\s+", comment="#", header=None, dtype=np.float32)
    values = pd.Series(table[1].to_numpy(dtype=np.float64))
    indexer = ForwardTimeIndexer(times=table[0].to_numpy(dtype=np.float64), tseg=np.float64(np.float32(tseg)))
    ms = []
    for _ in range(args.rounds):
        t0 = time.perf_counter()
        values.rolling(indexer, min_periods=1).median()
        ms.append((time.perf_counter() - t0) * 1e3)
    print(f"pandas {pd.__version__} rolling median: {statistics.median(ms):.1f} ms")
    return 0


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    sys.exit(main())
