"""running_stats against the program: the same rows, byte for byte, and the same refusals."""
from __future__ import annotations

import pickle
import threading
import time
import tracemalloc

import numpy
import pytest

import kelvaron
from conftest import EXAMPLES, config, series_text

F32 = numpy.float32


def core_series(n: int, seed: int, step: float = 2.5):
    """Ages with gamma-distributed steps, red-noise values: the shape of a core."""
    rng = numpy.random.default_rng(seed)
    t = numpy.cumsum(rng.gamma(2.0, step / 2.0, n)) + 1.0
    x = 3.2 + 0.1 * numpy.cumsum(rng.normal(0.0, 0.3, n)) / numpy.sqrt(numpy.arange(1, n + 1))
    return t.astype(F32), x.astype(F32)


def with_specials(n: int, seed: int):
    """NaN and Inf among times and values, runs of falling and equal times."""
    t, x = core_series(n, seed)
    rng = numpy.random.default_rng(seed + 1)
    for a, share in ((t, 0.004), (x, 0.01)):
        a[rng.random(n) < share] = numpy.nan
    x[rng.random(n) < 0.003] = numpy.inf
    x[rng.random(n) < 0.003] = -numpy.inf
    t[rng.random(n) < 0.002] = numpy.inf
    t[200:230] = t[200:230][::-1]     # falling
    t[400:420] = t[400]               # equal
    return t, x


def short_windows(n: int, seed: int):
    """Steps of 0 to 2 units: with tseg 1, windows of one, two and three points."""
    rng = numpy.random.default_rng(seed)
    t = numpy.cumsum(rng.integers(0, 3, n)).astype(F32)
    x = rng.normal(0.0, 1.0, n).astype(F32)
    return t, x


SERIES = {
    "core": lambda: core_series(5000, 1),
    "specials": lambda: with_specials(3000, 2),
    "short": lambda: short_windows(2000, 3),
    "long": lambda: core_series(25000, 4, step=1.0),
    "tiny0": lambda: (numpy.zeros(0, F32), numpy.zeros(0, F32)),
    "tiny2": lambda: (numpy.array([1, 2], F32), numpy.array([3, 4], F32)),
    "tiny3": lambda: (numpy.array([1, 2, 3], F32), numpy.array([3, 4, 8], F32)),
}

# (series, tseg, alpha, limits): uneven windows of about 20 and 200 points,
# NaN and Inf, one- and two-point windows (fill value, -NaN variance), long
# windows without limits, degenerate tseg, other levels.
CASES = [
    ("core", 50.0, 0.05, True),
    ("core", 50.0, 0.05, False),
    ("core", 500.0, 0.05, True),
    ("core", 50.0, 0.01, True),
    ("core", 50.0, 0.3173, True),
    ("core", 50.0, 1e-5, True),
    ("specials", 50.0, 0.05, True),
    ("specials", 7.0, 0.05, False),
    ("short", 1.0, 0.05, True),
    ("short", 0.0, 0.05, True),
    ("short", -1.0, 0.05, True),
    ("short", float("nan"), 0.05, True),
    ("short", float("inf"), 0.05, False),
    ("long", 2000.0, 0.05, False),
    ("long", 20000.0, 0.05, False),
    ("long", 600.0, 0.05, True),
    ("tiny0", 1.0, 0.05, True),
    ("tiny2", 5.0, 0.05, True),
    ("tiny3", 5.0, 0.05, True),
    ("tiny3", 5.0, 0.05, False),
]


@pytest.mark.parametrize("name,tseg,alpha,limits", CASES, ids=[f"{c[0]}-{c[1]}-{c[2]}-{c[3]}" for c in CASES])
def test_rows_equal_the_programs(program, tmp_path, name, tseg, alpha, limits):
    t, x = SERIES[name]()
    run = program.windows(tmp_path, t, x, tseg, alpha, limits)
    assert run.status == 0, run.stdout + run.stderr
    w = kelvaron.running_stats(t, x, tseg, alpha, limits)
    assert w.limits == limits and (w.var_hi is not None) == limits
    assert w.rows() == run.rows
    for column in (w.time, w.mean, w.var, w.var_lo, w.var_hi):
        assert column is None or column.dtype == F32
    assert w.np.dtype == numpy.int32 and len(w) == run.rows.count("\n")


def test_the_example(tmp_path):
    """examples/core7.res holds the rows of core7.txt with 50-year windows."""
    t, x = [], []
    for line in (EXAMPLES / "core7.txt").read_text().splitlines():
        if not line.startswith("#"):
            a, b = line.split()
            t.append(kelvaron._core.parse_real(a))
            x.append(kelvaron._core.parse_real(b))
    w = kelvaron.running_stats(numpy.array(t, F32), numpy.array(x, F32), 50.0)
    res = (EXAMPLES / "core7.res").read_text()
    assert w.rows() == res[res.index("\n", res.index("#  Time")) + 1:]


def test_input_kinds_round_once():
    """Lists, float64, integers, strided and non-contiguous views give the
    windows of their float32 rounding."""
    t64, x64 = core_series(3000, 5)
    t64 = t64.astype(numpy.float64) + 1e-4  # values between floats: rounded
    x64 = x64.astype(numpy.float64) / 3.0
    ref = kelvaron.running_stats(t64.astype(F32), x64.astype(F32), 40.0)
    wide = numpy.stack([t64, x64], axis=1)  # columns are strided views
    for t, x in ((t64, x64), (list(t64), list(x64)), (wide[:, 0], wide[:, 1]),
                 (numpy.asfortranarray(wide)[:, 0], wide[:, 1])):
        assert kelvaron.running_stats(t, x, 40.0).rows() == ref.rows()
    ints = numpy.arange(100, dtype=numpy.int64) * 3
    assert kelvaron.running_stats(ints, ints[::-1], 10).rows() == \
        kelvaron.running_stats(ints.astype(F32), ints[::-1].astype(F32), F32(10)).rows()


def test_pandas_frame():
    pandas = pytest.importorskip("pandas")
    t, x = short_windows(50, 6)
    w = kelvaron.running_stats(t, x, 1.0)
    frame = w.to_pandas()
    assert list(frame.columns) == ["time", "mean", "var", "np", "var_lo", "var_hi"]
    assert isinstance(frame, pandas.DataFrame) and len(frame) == len(w)
    masked = w.to_pandas(missing=True)
    few = w.np < 3
    assert few.any() and masked["var_lo"][few].isna().all() and (frame["var_lo"][few] == kelvaron.FILL_VALUE).all()
    assert list(kelvaron.running_stats(t, x, 1.0, limits=False).to_pandas().columns) == ["time", "mean", "var", "np"]


@pytest.mark.parametrize("alpha", [0.0, 1.0, -0.5, 1.5, float("nan"), float("inf"), 1e-46])
def test_bad_alpha_is_the_configurations_refusal(program, tmp_path, alpha):
    t, x = short_windows(20, 7)
    run = program.windows(tmp_path, t, x, 1.0, alpha, True)
    with pytest.raises(kelvaron.ConfigError) as e:
        kelvaron.running_stats(t, x, 1.0, alpha)
    assert run.status == 1 and run.stderr == f"c.cfg:4: {e.value}\n"
    assert isinstance(e.value, ValueError) and e.value.status == 1
    # Without limits alpha is not used, and not checked.
    assert kelvaron.running_stats(t, x, 1.0, alpha, limits=False).rows() == \
        program.windows(tmp_path, t, x, 1.0, alpha, False).rows


@pytest.mark.parametrize("points", [750, 1031, 12500])
def test_long_windows_with_limits(program, tmp_path, points):
    """Windows past the reach of the quantile search: the same limits or the
    same stop."""
    t = numpy.arange(points + 2, dtype=F32)
    x = numpy.cos(t).astype(F32)
    run = program.windows(tmp_path, t, x, points - 1, 0.05, True)
    try:
        w = kelvaron.running_stats(t, x, points - 1)
    except kelvaron.NumericalError as e:
        assert run.status == 1 and (e.stdout, e.stderr) == (run.stdout, run.stderr)
    else:
        assert run.status == 0 and w.rows() == run.rows


def test_a_library_stop_is_an_exception():
    """A fatal failure of the numerical library raises NumericalError with the
    program's two lines; the interpreter goes on."""
    with pytest.raises(kelvaron.NumericalError) as e:
        kelvaron._core._nrerror("a too large, ITMAX too small in gser_s")
    assert str(e.value) == "nrerror: a too large, ITMAX too small in gser_s"
    assert (e.value.stdout, e.value.stderr) == (" nrerror: a too large, ITMAX too small in gser_s\n",
                                                "program terminated by nrerror\n")
    assert isinstance(e.value, RuntimeError) and e.value.status == 1
    again = pickle.loads(pickle.dumps(e.value))  # as a dask worker sends it back
    assert (type(again), str(again), again.stdout, again.stderr) == \
        (type(e.value), str(e.value), e.value.stdout, e.value.stderr)
    assert len(kelvaron.running_stats([1.0, 2.0, 3.0, 4.0], [1.0, 2.0, 3.0, 4.0], 1.0)) == 1


@pytest.mark.parametrize("t,x,error", [
    ([[1.0, 2.0]], [[1.0, 2.0]], ValueError),
    ([1.0, 2.0, 3.0], [1.0, 2.0], ValueError),
    (["1", "2"], [1.0, 2.0], TypeError),
    ([1j, 2j], [1.0, 2.0], TypeError),
    ([1.0, None], [1.0, 2.0], TypeError),
    (5.0, 5.0, ValueError),
])
def test_unusable_arrays(t, x, error):
    with pytest.raises(error):
        kelvaron.running_stats(t, x, 1.0)


@pytest.mark.parametrize("tseg", ["1.0", None, [1.0], 1j])
def test_unusable_window_length(tseg):
    with pytest.raises(TypeError):
        kelvaron.running_stats([1.0, 2.0, 3.0], [1.0, 2.0, 3.0], tseg)


def test_no_copy_on_the_python_side():
    """The input reaches the core in one copy: NumPy allocates nothing of its size."""
    n = 1_000_000
    t = numpy.arange(n, dtype=F32)
    for tt in (t, t.astype(numpy.float64), t.astype(numpy.float64)[::1]):
        tracemalloc.start()
        kelvaron.running_stats(tt, tt, 10.0, limits=False)
        peak = tracemalloc.get_traced_memory()[1]
        tracemalloc.stop()
        assert peak < n, f"{peak} bytes allocated by Python for {tt.dtype} input"


def test_the_gil_is_released():
    """Another thread runs while the core computes."""
    t, x = core_series(2_000_000, 8)
    begin = time.perf_counter()
    kelvaron.running_stats(t, x, 5000.0, limits=False)
    alone = time.perf_counter() - begin
    done = threading.Event()
    spins = 0
    begin = time.perf_counter()
    while time.perf_counter() - begin < 0.1:
        spins += 1
    rate = spins / (time.perf_counter() - begin)

    def compute():
        kelvaron.running_stats(t, x, 5000.0, limits=False)
        done.set()

    worker = threading.Thread(target=compute)
    spins = 0
    worker.start()
    while not done.is_set():
        time.perf_counter()
        spins += 1
    worker.join()
    # With the GIL held this loop would run only in the switch intervals of
    # the worker's short Python parts, a small share of the computation.
    assert spins > 0.25 * rate * alone, (spins, rate, alone)


def test_help_is_useful():
    doc = kelvaron.__doc__ + kelvaron.running_stats.__doc__
    for word in ("running_stats", "read_series", "read_result", "run", "float32", "GIL", "bit-identical"):
        assert word in doc
