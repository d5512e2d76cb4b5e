#!/usr/bin/python3
"""Times kelvaron.running_stats against the program on the same series.

    PYTHON bench/python_bench.py [-r ROUNDS] [PROGRAM]

PYTHON is an interpreter with the module installed (docs/reference.md);
PROGRAM the built program (default build/bench/kelvaron, else
build/test/kelvaron).  Series as bench/synthetic_series.h makes them (ages
with gamma-distributed steps of mean 2.5, red-noise values) of 25000 and
10^6 points, tseg 50 and 500 (about 20 and 200 points a window), limits on
and off.  Columns: median wall times over the rounds of running_stats on
float32 input, on float64 input, of read_series + running_stats, and of the
program (a whole process: start, reading the text, writing the rows; "-"
when it refuses the series), and the ratio module / program.
"""
import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import numpy

import kelvaron

TOP = pathlib.Path(__file__).resolve().parents[1]


def series(n, seed):
    rng = numpy.random.default_rng(seed)
    dt = rng.gamma(2.0, 1.25, n)
    t = 1.0 + numpy.cumsum(dt)
    phi = numpy.exp(-dt / 40.0)
    noise = rng.normal(0.0, 1.0, n) * 0.12 * numpy.sqrt(1.0 - phi * phi)
    r = numpy.empty(n)
    acc = 0.0
    for i in range(n):  # AR(1) with the step's memory
        acc = phi[i] * acc + noise[i]
        r[i] = acc
    x = 3.2 - 4.0e-6 * t + r
    return numpy.round(t, 2), numpy.round(x, 4)


def median_time(f, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        f()
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1e3


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("-r", "--rounds", type=int, default=7)
    ap.add_argument("program", nargs="?")
    args = ap.parse_args()
    program = args.program or next((str(p) for p in (TOP / "build/bench/kelvaron", TOP / "build/test/kelvaron")
                                    if p.exists()), None)
    work = pathlib.Path(tempfile.mkdtemp(prefix="kelvaron-pybench-"))
    print(f"{'points':>8} {'pts/w':>5} {'limits':>6} {'windows':>8} {'f32_ms':>8} {'f64_ms':>8} "
          f"{'read_ms':>8} {'prog_ms':>8} {'f32/prog':>8}")
    for n in (25000, 1_000_000):
        t64, x64 = series(n, 7)
        path = work / "s.txt"
        with open(path, "w") as f:
            f.write("# synthetic core\n")
            f.writelines(f"{a:10.2f} {b:9.4f}\n" for a, b in zip(t64, x64))
        try:
            s = kelvaron.read_series(path)
            readable = True
        except kelvaron.SeriesError:  # longer than the program takes
            s = kelvaron.Series(t64.astype(numpy.float32), x64.astype(numpy.float32))
            readable = False
        for tseg in (50.0, 500.0):
            for limits in (True, False):
                w = kelvaron.running_stats(s.t, s.x, tseg, limits=limits)
                f32 = median_time(lambda: kelvaron.running_stats(s.t, s.x, tseg, limits=limits), args.rounds)
                f64 = median_time(lambda: kelvaron.running_stats(t64, x64, tseg, limits=limits), args.rounds)
                read = median_time(lambda: kelvaron.running_stats(*kelvaron.read_series(path), tseg, limits=limits),
                                   args.rounds) if readable else float("nan")
                prog = "-"
                ratio = "-"
                if program:
                    (work / "c.cfg").write_text(f"&cfg tseg = {tseg}, fnin = 's.txt', fnout = 'r.res', "
                                                f"varconf = {'T' if limits else 'F'} /\n")
                    run = lambda: subprocess.run([program, "c.cfg"], cwd=work, capture_output=True)
                    if run().returncode == 0:
                        p = median_time(run, args.rounds)
                        prog, ratio = f"{p:8.1f}", f"{f32 / p:8.3f}"
                        assert kelvaron.read_result(work / "r.res").rows() == w.rows()
                print(f"{n:>8} {round(numpy.mean(w.np)):>5} {'on' if limits else 'off':>6} {len(w):>8} "
                      f"{f32:8.1f} {f64:8.1f} {read:8.1f} {prog:>8} {ratio:>8}", flush=True)
    for f in work.iterdir():
        f.unlink()
    os.rmdir(work)


if __name__ == "__main__":
    sys.exit(main())
