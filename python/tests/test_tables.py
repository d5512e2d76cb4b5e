"""The layouts of the key format from Python: read_series takes the program's keys and gives its pairs."""
from __future__ import annotations

import warnings

import numpy
import pytest

import kelvaron
from conftest import EXAMPLES, config


def core7_lines():
    return [line.split() for line in (EXAMPLES / "core7.txt").read_text().splitlines() if not line.startswith("#")]


@pytest.fixture(scope="module")
def clean():
    return kelvaron.read_series(EXAMPLES / "core7.txt")


def bits(a):
    return numpy.asarray(a, dtype=numpy.float32).view(numpy.uint32)


LAYOUTS = {
    # name: (text, keyword arguments, pairs of core 7 left out)
    "csv": ("age,d18O\n" + "".join(f"{t},{x}\n" for t, x in core7_lines()), {"format": "csv"}, []),
    "tsv_by_name": ("depth\tage\td18O\r\n" + "".join(f"{i}\t{t}\t{x}\r\n" for i, (t, x) in enumerate(core7_lines())),
                    {"format": "auto", "tcol": "AGE", "xcol": 3}, []),
    "csv_missing": ("age;d18O\n" + "".join(f"{t.replace('.', ',')};{'NA' if i == 49 else x.replace('.', ',')}\n"
                                           for i, (t, x) in enumerate(core7_lines())),
                    {"format": "csv", "decimal": ","}, [49]),
    "free_decimal_commas": ("# age d18O\n" + "".join(f"{t.replace('.', ',')}\t{x.replace('.', ',')}\n"
                                                    for t, x in core7_lines()), {"decimal": ","}, []),
}


@pytest.mark.parametrize("name", sorted(LAYOUTS))
def test_read_series_reads_each_layout_as_the_clean_file(tmp_path, clean, name):
    text, kwargs, left_out = LAYOUTS[name]
    (tmp_path / "s.txt").write_text(text)
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        s = kelvaron.read_series(tmp_path / "s.txt", **kwargs)
    kept = numpy.setdiff1d(numpy.arange(len(clean.t)), left_out)
    assert numpy.array_equal(bits(s.t), bits(clean.t[kept]))
    assert numpy.array_equal(bits(s.x), bits(clean.x[kept]))
    assert len([w for w in seen if issubclass(w.category, kelvaron.KelvaronWarning)]) == (1 if left_out else 0)
    if left_out:
        with pytest.raises(kelvaron.SeriesError, match="this pair is left out"):
            kelvaron.read_series(tmp_path / "s.txt", strict=True, **kwargs)


def test_keep_and_sort(tmp_path):
    (tmp_path / "s.tab").write_text("/* DATA DESCRIPTION:\n*/\nAge [ka BP]\td18O [per mil]\n3\t1\n1\t\n2\t2\n")
    s = kelvaron.read_series(tmp_path / "s.tab", format="pangaea", na="keep", order="sort")
    assert s.t.tolist() == [1.0, 2.0, 3.0]
    assert numpy.isnan(s.x[0]) and s.x[1:].tolist() == [2.0, 1.0]


def test_refusals_are_the_programs(tmp_path):
    (tmp_path / "s.csv").write_text("depth,age,d18O\n1,2,3\n2,3,x\n")
    with pytest.raises(kelvaron.ConfigError, match=r"has 3 columns \(1 depth, 2 age, 3 d18O\)"):
        kelvaron.read_series(tmp_path / "s.csv", format="csv")
    with pytest.raises(kelvaron.SeriesError, match=r"s.csv:3:5: \"x\" in column 3 d18O is neither a number"):
        kelvaron.read_series(tmp_path / "s.csv", format="csv", tcol=2, xcol="d18O")
    with pytest.raises(kelvaron.ConfigError):
        kelvaron.read_series(tmp_path / "s.csv", format="xlsx")
    with pytest.raises(kelvaron.ConfigError):
        kelvaron.read_series(tmp_path / "s.csv", tcol=2)


def test_run_follows_the_same_rules(program, tmp_path, monkeypatch):
    rows = "".join(f"{t},{x}\n" for t, x in core7_lines())
    keys = config(50.0, fnin="s.csv").replace("\n/\n", ",\n format = 'csv', outformat = 'csv'\n/\n")
    ran = program.run(tmp_path, keys, {"s.csv": "age,d18O\n" + rows})
    assert ran.status == 0 and ran.stderr == ""
    (tmp_path / "r.res").rename(tmp_path / "program.csv")
    monkeypatch.chdir(tmp_path)
    kelvaron.run("c.cfg")
    assert (tmp_path / "r.res").read_bytes() == (tmp_path / "program.csv").read_bytes()


def test_running_stats_skips_nan_values(clean):
    x = clean.x.copy()
    x[[5, 60, 61]] = numpy.nan
    kept = numpy.isfinite(x)
    skipped = kelvaron.running_stats(clean.t, x, 50.0, na="skip")
    assert skipped.row_list() == kelvaron.running_stats(clean.t[kept], x[kept], 50.0).row_list()
    assert numpy.isnan(kelvaron.running_stats(clean.t, x, 50.0).Mean).any()
