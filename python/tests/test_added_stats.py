"""running_stats with stats, quantiles and variance against the program's runs with the same keys: the
same rows (the added columns after Np, the limits and Anchor), the columns under the result file's names
in Added, as attributes and in to_pandas(), the same warning on the variance's excess and the same
refusals."""
from __future__ import annotations

import warnings

import numpy
import pytest

import kelvaron
from conftest import config, series_text

F32 = numpy.float32
ALL = ["sd", "min", "max", "median", "quantiles", "meanci", "ar1", "varx"]


def added_config(tseg, limits, stats, quantiles=None, variance=None, shape="", alpha=0.05) -> str:
    keys = " stats = " + ", ".join(f"'{s}'" for s in stats) + ",\n" if stats else ""
    if quantiles:
        keys += " quantiles = " + ", ".join(repr(float(F32(p))) for p in quantiles) + ",\n"
    if variance is not None:
        keys += f" variance = '{variance}',\n"
    return config(tseg, alpha, limits).replace("&cfg\n", "&cfg\n" + keys + shape)


def level_series(n: int, seed: int):
    """Rising times; a large level against a small spread (the excess) then plain noise, and a NaN."""
    rng = numpy.random.default_rng(seed)
    t = numpy.cumsum(rng.choice([0.5, 1.0, 1.0, 2.0], n)).astype(F32)
    x = numpy.where(numpy.arange(n) < n // 2, 1e8 + 8.0 * rng.integers(0, 2, n), rng.normal(3.0, 0.5, n))
    x = x.astype(F32)
    x[n - 40] = numpy.nan
    return t, x


# (stats, quantiles, variance, limits, shape keys of the configuration and
# of running_stats)
CASES = [
    (ALL, [0.05, 0.95], None, True, "", {}),
    (["median", "ar1"], None, "exact", False, "", {}),
    (["meanci", "sd"], None, "exact", True, " anchor = 'centred',\n npmin = 3,\n",
     {"anchor": "centred", "npmin": 3}),
    (["quantiles", "min", "max"], [0.0, 1.0 / 3.0, 1.0], None, True, " tstep = 2.5,\n ends = 'all',\n",
     {"tstep": 2.5, "ends": "all"}),
    ([], None, "exact", True, "", {}),
]


@pytest.mark.parametrize("stats,quantiles,variance,limits,shape,shape_keys", CASES,
                         ids=[f"case{i}" for i in range(len(CASES))])
def test_rows_and_columns_equal_the_programs(program, tmp_path, stats, quantiles, variance, limits, shape,
                                             shape_keys):
    t, x = level_series(900, 23)
    tseg = 12.0
    run = program.run(tmp_path, added_config(tseg, limits, stats, quantiles, variance, shape),
                      {"s.txt": series_text(t, x)})
    assert run.status == 0, run.stdout + run.stderr
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        w = kelvaron.running_stats(t, x, tseg, 0.05, limits, stats=stats, quantiles=quantiles, variance=variance,
                                   **shape_keys)
    assert w.text() == run.rows
    header = run.result.decode().split("#  Time")[1].split("\n")[0].split()
    names = header[header.index("Np") + 1:]
    names = [n for n in names if n not in ("VarLo", "VarHi", "Anchor")]
    assert list(w.Added) == names
    frame = w.to_pandas(keep_fill=True)
    for name in names:
        column = w.Added[name]
        assert column.dtype == F32 and len(column) == len(w)
        assert numpy.array_equal(frame[name].to_numpy(), column, equal_nan=True)
        if name.isidentifier():
            assert getattr(w, name) is column
    assert list(frame.columns)[-len(names):] == names or not names
    # The program's warnings are the module's, the excess's among them.
    said = [str(c.message)[len("kelvaron: warning: "):] for c in caught]
    excess = [s for s in said if "exceeds the variance about the exact mean" in s]
    assert len(excess) == (variance != "exact")
    assert all(s in run.stderr for s in excess)


@pytest.mark.parametrize("shape,shape_keys", [("", {}), (" anchor = 'centred',\n npmin = 3,\n",
                                                     {"anchor": "centred", "npmin": 3})], ids=["today", "npmin"])
def test_without_the_new_arguments_no_columns_and_the_programs_warning(program, tmp_path, shape, shape_keys):
    # The variance's excess is looked for on every run, the program's and
    # the module's alike; the rows and columns are today's.
    t, x = level_series(300, 24)
    run = program.run(tmp_path, added_config(12.0, True, [], None, None, shape), {"s.txt": series_text(t, x)})
    assert run.status == 0, run.stdout + run.stderr
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        before = kelvaron.running_stats(t, x, 12.0, **shape_keys)
    said = [str(c.message)[len("kelvaron: warning: "):] for c in caught]
    assert len(said) == 1 and "exceeds the variance about the exact mean" in said[0]
    assert said[0] in run.stderr
    assert before.text() == run.rows
    assert before.Added == {}
    anchor = ["Anchor"] if shape_keys else []
    assert list(before.to_pandas().columns) == ["Time", "Mean", "Var", "Np", "VarLo", "VarHi"] + anchor
    with pytest.raises(AttributeError):
        before.Median


def test_masked_and_to_pandas_make_the_fill_of_the_means_limits_nan():
    w = kelvaron.running_stats([1.0, 2.0, 10.0, 11.0, 12.0], [1.0, 4.0, 2.0, 2.0, 5.0], 1.5, stats=["meanci"])
    assert w.MeanLo[1] == F32(kelvaron.FILL_VALUE)  # point 2 alone
    assert numpy.isnan(w.masked().MeanLo[1]) and numpy.isnan(w.to_pandas()["MeanHi"][1])
    assert w.to_pandas(keep_fill=True)["MeanHi"][1] == kelvaron.FILL_VALUE


@pytest.mark.parametrize("keys", [
    {"stats": ["mode"]},
    {"stats": ["sd", "SD"]},
    {"stats": ["quantiles"]},
    {"stats": ["quantiles"], "quantiles": [1.5]},
    {"variance": "pop"},
    {"stats": ["meanci"], "alpha": 2.0, "limits": False},
], ids=lambda k: "-".join(f"{a}={b}" for a, b in k.items()))
def test_bad_keys_are_the_programs_refusals(program, tmp_path, keys):
    t, x = level_series(50, 25)
    limits = keys.get("limits", True)
    text = added_config(10.0, limits, keys.get("stats"), keys.get("quantiles"), keys.get("variance"),
                        alpha=keys.get("alpha", 0.05))
    run = program.run(tmp_path, text, {"s.txt": series_text(t, x)})
    assert run.status != 0 and run.result is None
    with pytest.raises(kelvaron.ConfigError) as e:
        kelvaron.running_stats(t, x, 10.0, **keys)
    assert str(e.value) in run.stdout + run.stderr


def test_unusable_arguments():
    with pytest.raises(TypeError):
        kelvaron.running_stats([1.0, 2.0, 3.0], [1.0, 2.0, 3.0], 1.0, stats=[1])
    with pytest.raises(TypeError):
        kelvaron.running_stats([1.0, 2.0, 3.0], [1.0, 2.0, 3.0], 1.0, variance=2)
