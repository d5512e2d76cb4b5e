"""running_stats against the program: the same rows, byte for byte, and the same refusals."""
from __future__ import annotations

import inspect
import pickle
import threading
import time
import tracemalloc
import warnings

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
    assert w.limits == limits and (w.VarHi is not None) == limits
    assert w.text() == run.rows and w.row_list() == run.rows.splitlines()
    for column in (w.Time, w.Mean, w.Var, w.VarLo, w.VarHi):
        assert column is None or column.dtype == F32
    assert w.Np.dtype == numpy.int32 and len(w) == run.rows.count("\n")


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
    assert w.text() == res[res.index("\n", res.index("#  Time")) + 1:]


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
        assert kelvaron.running_stats(t, x, 40.0).text() == ref.text()
    ints = numpy.arange(100, dtype=numpy.int64) * 3
    assert kelvaron.running_stats(ints, ints[::-1], 10).text() == \
        kelvaron.running_stats(ints.astype(F32), ints[::-1].astype(F32), F32(10)).text()


def test_pandas_frame():
    """The result file's column names; missing limits NaN unless the fill
    value is asked for; -NaN made NaN with missing=True."""
    pandas = pytest.importorskip("pandas")
    t, x = short_windows(50, 6)
    w = kelvaron.running_stats(t, x, 1.0)
    few = w.Np < 3
    assert few.any() and numpy.isnan(w.Var).any()
    frame = w.to_pandas()
    assert list(frame.columns) == ["Time", "Mean", "Var", "Np", "VarLo", "VarHi"]
    assert isinstance(frame, pandas.DataFrame) and len(frame) == len(w)
    assert frame["VarLo"][few].isna().all() and frame["VarHi"][few].isna().all()
    assert (frame["VarLo"][~few].to_numpy() == w.VarLo[~few]).all()
    assert numpy.signbit(frame["Var"][numpy.isnan(w.Var)]).all()   # -NaN as it is
    kept = w.to_pandas(keep_fill=True)
    assert (kept["VarLo"][few] == kelvaron.FILL_VALUE).all() and (kept["VarHi"][few] == kelvaron.FILL_VALUE).all()
    masked = w.to_pandas(missing=True)
    assert masked["VarLo"][few].isna().all() and not numpy.signbit(masked["Var"][numpy.isnan(w.Var)]).any()
    assert masked.equals(w.masked().to_pandas())
    # No column shadows a DataFrame method.
    assert frame.Mean.equals(frame["Mean"]) and frame.Var.equals(frame["Var"])
    assert list(kelvaron.running_stats(t, x, 1.0, limits=False).to_pandas().columns) == ["Time", "Mean", "Var", "Np"]


def test_old_names_for_one_release():
    """The names and return types before the result file's names: the same
    values, each with a FutureWarning that names the new one."""
    pytest.importorskip("pandas")
    t, x = short_windows(50, 6)
    w = kelvaron.running_stats(t, x, 1.0)
    for old, new in (("time", "Time"), ("mean", "Mean"), ("var", "Var"), ("np", "Np"), ("var_lo", "VarLo"),
                     ("var_hi", "VarHi")):
        with pytest.warns(FutureWarning, match=f"RunningStats.{old} goes in the next release: use {new}"):
            assert getattr(w, old) is getattr(w, new)
    with pytest.warns(FutureWarning, match=r"rows\(\) goes in the next release: use text\(\)"):
        assert w.rows() == w.text()
    with pytest.warns(FutureWarning, match="legacy"):
        old_frame = w.to_pandas(legacy=True)
    assert list(old_frame.columns) == ["time", "mean", "var", "np", "var_lo", "var_hi"]
    assert (old_frame["var_lo"][w.Np < 3] == kelvaron.FILL_VALUE).all()


@pytest.mark.parametrize("alpha", [0.0, 1.0, -0.5, 1.5, float("nan"), float("inf"), 1e-46])
def test_bad_alpha_is_the_configurations_refusal(program, tmp_path, alpha):
    """The program's refusal, naming the module's switch of the limits."""
    t, x = short_windows(20, 7)
    run = program.windows(tmp_path, t, x, 1.0, alpha, True)
    with pytest.raises(kelvaron.ConfigError) as e:
        kelvaron.running_stats(t, x, 1.0, alpha)
    assert "varconf" not in str(e.value)
    assert run.status == 1 and run.stderr == f"c.cfg:4: {e.value}\n".replace("when limits is", "when varconf is")
    assert isinstance(e.value, ValueError) and e.value.status == 1
    # Without limits alpha is not used, and not checked.
    assert kelvaron.running_stats(t, x, 1.0, alpha, limits=False).text() == \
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
        assert run.status == 0 and w.text() == run.rows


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


def test_numbers_out_of_range():
    """Beyond a float: the module's ConfigError; beyond float32 only: Inf, as
    the program reads a value that large."""
    for tseg, alpha in ((10**400, 0.05), (-(10**400), 0.05), (5.0, 10**400)):
        with pytest.raises(kelvaron.ConfigError, match="out of range"):
            kelvaron.running_stats([1.0, 2.0, 3.0, 4.0], [1.0, 2.0, 3.0, 4.0], tseg, alpha)
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)   # no overflow warning of NumPy's
        w = kelvaron.running_stats([1.0, 2.0, 3.0, 4.0], [1.0, 2.0, 3.0, 4.0], 10**40)
    assert len(w) == 0


def test_pandas_and_masked_inputs():
    """Extension arrays (Float32, Float64, Int64) with pd.NA, masked arrays
    and Series with an index of their own: taken by position, a missing value
    as NaN, each the windows of its float32 rounding."""
    pandas = pytest.importorskip("pandas")
    t, x = core_series(400, 9)
    t[[30, 31]] = numpy.nan   # the missing values below, as NaN
    x[[7, 200]] = numpy.nan
    ref = kelvaron.running_stats(t, x, 40.0)
    assert numpy.isnan(ref.Mean).any()

    def na(a, dtype):
        s = pandas.Series(a, dtype=dtype, index=numpy.arange(len(a))[::-1] * 10)
        s[numpy.isnan(a)] = pandas.NA
        return s

    masked_t = numpy.ma.masked_invalid(numpy.where(numpy.isnan(t), F32(-1), t))
    masked_t.mask = numpy.isnan(t)
    for tt, xx in ((na(t, "Float32"), na(x, "Float32")),
                   (na(t, "Float32").array, na(x, "Float32").array),
                   (pandas.Series(t, index=list(map(str, range(400)))), pandas.Series(x).sample(frac=1.0)
                    .sort_index()),
                   (masked_t, numpy.ma.masked_invalid(x)),
                   (numpy.array(list(na(t, "Float32")), dtype=object), x)):
        assert kelvaron.running_stats(tt, xx, 40.0).text() == ref.text()
    # Float64 and Int64: through float64, as any float64 input.
    ints = numpy.arange(60, dtype=numpy.float64) * 3
    ints[17] = numpy.nan
    with_na = pandas.Series([pandas.NA if numpy.isnan(v) else int(v) for v in ints], dtype="Int64")
    want = kelvaron.running_stats(ints.astype(F32), ints.astype(F32)[::-1], 10.0).text()
    assert kelvaron.running_stats(with_na, pandas.Series(ints[::-1], dtype="Float64"), 10.0).text() == want
    with pytest.raises(TypeError, match=r"x must hold real numbers, not 'a' \(element 1\)"):
        kelvaron.running_stats([1.0, 2.0], numpy.array([1.0, "a"], dtype=object), 1.0)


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
    # Every parameter, under Args.
    for name in inspect.signature(kelvaron.running_stats).parameters:
        assert f"\n        {name}: " in kelvaron.running_stats.__doc__, name
    assert "750" not in kelvaron.running_stats.__doc__
