"""running_stats with the window shapes (anchor, tstep, tstart, npmin, ends) against the program's runs
with the same configuration keys: the same rows, Anchor column included, and the same refusals."""
from __future__ import annotations

import numpy
import pytest

import kelvaron
from conftest import config, number_text, series_text

F32 = numpy.float32


def rising_series(n: int, seed: int):
    """Rising ages with gamma steps, runs of equal ages and two gaps longer than the windows."""
    rng = numpy.random.default_rng(seed)
    steps = rng.gamma(2.0, 1.25, n)
    steps[rng.random(n) < 0.05] = 0.0
    steps[n // 3] = steps[2 * n // 3] = 400.0
    t = numpy.cumsum(steps) + 10.0
    x = 3.0 + numpy.cumsum(rng.normal(0.0, 0.2, n))
    return t.astype(F32), x.astype(F32)


def keys_text(anchor=None, tstep=None, tstart=None, npmin=None, ends=None) -> str:
    keys = []
    if anchor is not None:
        keys.append(f" anchor = '{anchor}',\n")
    if tstep is not None:
        keys.append(f" tstep = {number_text(F32(tstep))},\n")
    if tstart is not None:
        keys.append(f" tstart = {number_text(F32(tstart))},\n")
    if npmin is not None:
        keys.append(f" npmin = {npmin},\n")
    if ends is not None:
        keys.append(f" ends = '{ends}',\n")
    return "".join(keys)


def shaped_config(tseg, limits, **keys) -> str:
    text = config(tseg, 0.05, limits)
    return text.replace("&cfg\n", "&cfg\n" + keys_text(**keys))


# (anchor, tstep, tstart, npmin, ends, limits): each shape alone and mixed,
# grids finer and coarser than the points, from before the first time,
# npmin that leaves grid windows without statistics.
SHAPES = [
    ("forward", None, None, None, "all", True),
    ("forward", None, None, 5, None, True),
    ("centred", None, None, None, None, True),
    ("centered", None, None, 3, "all", False),
    ("backward", None, None, None, None, True),
    ("backward", None, None, 4, "all", True),
    ("forward", 2.0, None, None, None, True),
    ("centred", 7.5, None, 6, "all", True),
    ("backward", 0.5, -20.0, None, None, False),
    ("backward", 30.0, 5.0, 3, "all", True),
]


@pytest.mark.parametrize("anchor,tstep,tstart,npmin,ends,limits", SHAPES,
                         ids=[f"{'-'.join(str(v) for v in c)}" for c in SHAPES])
def test_rows_equal_the_programs(program, tmp_path, anchor, tstep, tstart, npmin, ends, limits):
    t, x = rising_series(1500, 5)
    tseg = 25.0
    run = program.run(tmp_path, shaped_config(tseg, limits, anchor=anchor, tstep=tstep, tstart=tstart,
                                              npmin=npmin, ends=ends), {"s.txt": series_text(t, x)})
    assert run.status == 0, run.stdout + run.stderr
    assert "Anchor" in run.result.decode().split("#  Time")[1].split("\n")[0]
    w = kelvaron.running_stats(t, x, tseg, 0.05, limits, anchor=anchor, tstep=tstep or 0.0, tstart=tstart,
                               npmin=npmin or 1, ends=ends)
    assert w.Anchor is not None and w.Anchor.dtype == F32 and len(w.Anchor) == len(w)
    assert w.text() == run.rows
    assert len(w) == run.rows.count("\n") > 0
    frame = w.to_pandas()
    assert list(frame["Anchor"]) == list(w.Anchor)


def test_the_default_shape_is_todays_windows():
    """anchor='forward' alone, npmin=1 and tstep=0 are today's windows: no anchor column."""
    t, x = rising_series(500, 6)
    today = kelvaron.running_stats(t, x, 25.0)
    same = kelvaron.running_stats(t, x, 25.0, anchor="forward", tstep=0.0, npmin=1)
    assert today.Anchor is None and same.Anchor is None
    assert same.text() == today.text()


def test_times_that_fall_are_the_programs_refusal(program, tmp_path):
    t, x = rising_series(50, 7)
    t[20] = t[19] - 1.0
    run = program.run(tmp_path, shaped_config(10.0, True, anchor="centred"), {"s.txt": series_text(t, x)})
    assert run.status != 0
    with pytest.raises(kelvaron.SeriesError) as e:
        kelvaron.running_stats(t, x, 10.0, anchor="centred")
    # The program names the file and line, the module "the series".
    why = str(e.value)
    assert why.startswith("the series: the times fall here (point 21): centred windows need times that rise")
    assert why[len("the series: "):] in run.stderr


@pytest.mark.parametrize("keys", [
    {"anchor": "sideways"},
    {"tstep": -1.0},
    {"tstep": float("inf")},
    {"tstart": 3.0},
    {"npmin": 0},
    {"npmin": 2.5},
    {"npmin": 16777218},
    {"ends": "both"},
], ids=lambda k: "-".join(f"{a}={b}" for a, b in k.items()))
def test_bad_shapes_are_the_programs_refusals(program, tmp_path, keys):
    t, x = rising_series(50, 8)
    run = program.run(tmp_path, shaped_config(10.0, True, **keys), {"s.txt": series_text(t, x)})
    assert run.status != 0 and run.result is None
    with pytest.raises(kelvaron.ConfigError) as e:
        kelvaron.running_stats(t, x, 10.0, **keys)
    assert str(e.value) in run.stdout + run.stderr


@pytest.mark.parametrize("keys,error", [
    ({"anchor": 1}, TypeError),
    ({"ends": 2}, TypeError),
    ({"npmin": "2"}, TypeError),
    ({"tstep": "1"}, TypeError),
])
def test_unusable_shape_arguments(keys, error):
    with pytest.raises(error):
        kelvaron.running_stats([1.0, 2.0, 3.0], [1.0, 2.0, 3.0], 1.0, **keys)
