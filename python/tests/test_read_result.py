"""read_result on the program's own result files."""
from __future__ import annotations

import numpy
import pytest

import kelvaron
from conftest import EXAMPLES, config, series_text
from test_running_stats import core_series, short_windows

F32 = numpy.float32


@pytest.mark.parametrize("limits", [True, False])
def test_reads_back_what_the_program_wrote(program, tmp_path, limits):
    """Every number to its nearest float32, so the rows format back to the
    file's bytes; the header's input; -NaN, NaN and the fill value as written
    unless asked to be missing."""
    t, x = core_series(600, 11)
    x[[50, 51, 300]] = [numpy.nan, numpy.inf, -numpy.inf]
    t2, x2 = short_windows(200, 12)  # one- and two-point windows
    t, x = numpy.concatenate([t, t2 + F32(1e5)]), numpy.concatenate([x, x2])
    run = program.windows(tmp_path, t, x, 25.0, 0.05, limits)
    assert run.status == 0
    r = kelvaron.read_result(tmp_path / "r.res")
    assert r.text() == run.rows
    assert (r.source, r.tseg, r.alpha, r.version) == ("s.txt", F32(25.0), F32(0.05) if limits else None,
                                                       kelvaron.__version__)
    tokens = numpy.array([line.split() for line in run.rows.splitlines()])
    assert ((tokens == "-NaN") | (tokens == "NaN")).any()
    m = kelvaron.read_result(str(tmp_path / "r.res"), missing=True)
    for i, name in enumerate(["Time", "Mean", "Var", "Np", "VarLo", "VarHi"][:tokens.shape[1]]):
        written_nan = numpy.isin(tokens[:, i], ["NaN", "-NaN"])
        # the sign of a NaN is kept unless it is mapped
        assert (numpy.signbit(getattr(r, name)) & numpy.isnan(getattr(r, name)) == (tokens[:, i] == "-NaN")).all()
        missing = written_nan | ((tokens[:, i] == "-.999990E+05") if name in ("VarLo", "VarHi") else False)
        if name != "Np":
            assert (numpy.isnan(getattr(m, name)) == missing).all()
            assert not numpy.signbit(getattr(m, name)[missing]).any()
    if limits:
        assert (r.VarLo == F32(kelvaron.FILL_VALUE)).any()
    else:
        assert r.VarLo is None and m.VarHi is None


def test_the_example():
    r = kelvaron.read_result(EXAMPLES / "core7.res")
    assert len(r) == 404 and r.limits and r.source == "examples/core7.txt"
    assert repr(r) == "<ResultFile of 'examples/core7.txt': 404 windows, limits on>"
    res = (EXAMPLES / "core7.res").read_text()
    assert r.text() == res[res.index("\n", res.index("#  Time")) + 1:]


def test_partial_and_empty_results(program, tmp_path):
    """A result cut after a row (as a stop leaves it), and one without rows."""
    t, x = short_windows(100, 13)
    program.windows(tmp_path, t, x, 1.0)
    text = (tmp_path / "r.res").read_text()
    head = text[:text.index("\n", text.index("#  Time")) + 1]
    rows = text[len(head):].splitlines(True)
    (tmp_path / "cut.res").write_text(head + "".join(rows[:7]))
    assert kelvaron.read_result(tmp_path / "cut.res").text() == "".join(rows[:7])
    (tmp_path / "none.res").write_text(head)
    assert len(kelvaron.read_result(tmp_path / "none.res")) == 0


def test_refusals(tmp_path):
    with pytest.raises(FileNotFoundError):
        kelvaron.read_result(tmp_path / "absent.res")
    (tmp_path / "series.txt").write_text("# a series\n1.0 2.0\n")
    with pytest.raises(kelvaron.ResultFormatError, match="no column header"):
        kelvaron.read_result(tmp_path / "series.txt")
    text = (EXAMPLES / "core7.res").read_text().splitlines(True)
    at = next(i for i, line in enumerate(text) if line.startswith("#  Time")) + 1
    for bad in ("0.1E+01  0.2E+01  0.3E+01\n", "0.1E+01  0.2E+01  0.3E+01  12  x  0.1E+01\n",
                "0.1E+01  0.2E+01  0.3E+01  1.5  0.1E+01  0.1E+01\n", "\n"):
        (tmp_path / "bad.res").write_text("".join(text[:at + 3] + [bad] + text[at + 3:]))
        with pytest.raises(kelvaron.ResultFormatError, match=f"bad.res:{at + 4}: not a row of 6 columns"):
            kelvaron.read_result(tmp_path / "bad.res")
    # A line that is not UTF-8 is shown with its bytes escaped, cut at 80
    # bytes even inside a character; the error stays a ResultFormatError.
    head = "".join(text[:at]).encode()
    bad_line = b"0.1E+01  \xe9t\xe9   " + "\u00e9".encode() * 40  # 15 bytes, then two a character
    (tmp_path / "latin1.res").write_bytes(head + bad_line + b"\n")
    with pytest.raises(kelvaron.ResultFormatError) as refused:
        kelvaron.read_result(tmp_path / "latin1.res")
    assert str(refused.value).endswith(": not a row of 6 columns: 0.1E+01  \\xe9t\\xe9   " + "\u00e9" * 32 + "\\xc3")


def test_parse_rows_takes_the_two_row_forms():
    for fields in (-1, 0, 3, 5, 7):
        with pytest.raises(ValueError, match="fields must be 4 or 6"):
            kelvaron._core.parse_rows(b"", fields, "r", 1)


@pytest.mark.parametrize("keys, anchor, extra", [
    ("anchor = 'centred', tstep = 20, npmin = 3, ends = 'all'", True, []),
    ("stats = 'sd', 'median', 'quantiles', quantiles = 0.25", False, ["SD", "Median", "Q0.25"]),
    ("varconf = F, stats = 'min', 'max'", False, ["Min", "Max"]),
])
def test_reads_the_anchor_and_the_added_columns(program, tmp_path, keys, anchor, extra):
    """The column header's names give the columns: Anchor as the record's
    Anchor, the added statistics by name in `extra`, each the file's field
    read back to its float32."""
    t, x = core_series(300, 21)
    cfg = config(25.0).replace("\n/\n", f",\n {keys}\n/\n")
    run = program.run(tmp_path, cfg, {"s.txt": series_text(t, x)})
    assert run.status == 0, run.stderr
    r = kelvaron.read_result(tmp_path / "r.res")
    tokens = [line.split() for line in run.rows.splitlines()]
    assert len(r) == len(tokens) > 0
    assert (r.Anchor is not None) == anchor
    assert list(r.extra) == extra
    written = numpy.array([[F32(kelvaron._core.parse_real(v)) for v in row] for row in tokens])
    base = 6 if r.limits else 4
    if anchor:
        assert r.text() == run.rows
        numpy.testing.assert_array_equal(r.Anchor, written[:, base])
    for i, name in enumerate(extra):
        assert r.extra[name].dtype == F32
        numpy.testing.assert_array_equal(r.extra[name], written[:, base + i])
    if extra:
        assert list(r.to_pandas().columns)[-len(extra):] == extra


@pytest.mark.parametrize("outformat, separator", [("csv", ","), ("tsv", "\t")])
def test_reads_the_plain_tables(program, tmp_path, outformat, separator):
    """outformat = 'csv' and 'tsv': every number is the float32 the program
    computed (running_stats' on the same series), an empty field NaN, and no
    header of the run."""
    t, x = core_series(400, 31)
    t2, x2 = short_windows(100, 32)  # windows without limits
    t, x = numpy.concatenate([t, t2 + F32(1e5)]), numpy.concatenate([x, x2])
    x[[40, 41]] = [numpy.nan, numpy.inf]
    keys = f"outformat = '{outformat}', stats = 'sd', 'meanci'"
    run = program.run(tmp_path, config(25.0).replace("\n/\n", f",\n {keys}\n/\n"), {"s.txt": series_text(t, x)})
    assert run.status == 0, run.stderr
    w = kelvaron.running_stats(t, x, 25.0, stats=["sd", "meanci"])
    r = kelvaron.read_result(tmp_path / "r.res")
    assert run.result.decode().split("\n", 1)[0].split(separator) == ["Time", "Mean", "Var", "Np", "VarLo", "VarHi",
                                                                       "SD", "MeanLo", "MeanHi"]
    assert (r.source, r.tseg, r.alpha, r.version) == ("", None, None, "")
    assert r.Np.dtype == numpy.int32 and list(r.extra) == list(w.Added) and len(r) == len(w)
    numpy.testing.assert_array_equal(r.Np, w.Np)
    for got, want in [(r.Time, w.Time), (r.Mean, w.Mean), (r.Var, w.Var)] + [(r.extra[n], w.Added[n]) for n in w.Added]:
        assert got.dtype == F32
        # The mean's limits of a one-point window: empty in a table, as a
        # limit the window lacks.
        numpy.testing.assert_array_equal(got, numpy.where(want == F32(kelvaron.FILL_VALUE), F32("nan"), want))
    assert (w.Added["MeanLo"] == F32(kelvaron.FILL_VALUE)).any()
    fill = w.VarLo == F32(kelvaron.FILL_VALUE)
    assert fill.any() and numpy.isnan(r.VarLo[fill]).all() and numpy.isnan(r.VarHi[fill]).all()
    numpy.testing.assert_array_equal(r.VarLo[~fill], w.VarLo[~fill])
    numpy.testing.assert_array_equal(r.VarHi[~fill], w.VarHi[~fill])
    assert numpy.isnan(r.Var).any()


def test_refuses_a_malformed_plain_table(tmp_path):
    """A line that is not a row of the header row's columns, and a header row
    that does not begin with the program's columns, named by file and line."""
    good = "Time,Mean,Var,Np,VarLo,VarHi\n1.5,2,0.25,3,0.125,0.875\n"
    for bad, message in [(good + "1.5,2,0.25,3,0.125\n", r"bad\.csv:3: not a row of 6 columns: 1\.5,2,0\.25,3,0\.125$"),
                         (good + "1.5,2,0.25,,,\n", r"bad\.csv:3: not a row of 6 columns"),
                         (good.replace(",", "\t") + "1.5\t2\tx\t3\t\t\n", r"bad\.csv:3: not a row of 6 columns"),
                         ("Age,Mean,Var,Np\n1,2,3,4\n", r"bad\.csv:1: the column header \"Age Mean Var Np\"")]:
        (tmp_path / "bad.csv").write_text(bad)
        with pytest.raises(kelvaron.ResultFormatError, match=message):
            kelvaron.read_result(tmp_path / "bad.csv")
