"""Running, time-dependent statistics of one time series, as the program KELVARON computes them.

Window k starts at point k of the series and holds the consecutive points up
to the first one whose time lies more than ``tseg`` after the time of point k;
for every window the module gives the mean time, the mean value, the sample
variance, the number of points and, with limits, the chi-square confidence
limits of the variance at the significance level ``alpha``.  The numbers are
the program's, bit for bit: the same compiled routines compute them, in
single precision with the program's rounding.

Functions:

- ``running_stats(t, x, tseg, alpha=0.05, limits=True)``: the windows of a
  series held in arrays.
- ``read_series(path)``: a series file, read by the program's rules.
- ``read_result(path, missing=False)``: a result file of the program.
- ``run(config_path)``: what the program does with a configuration file.

Results are ``RunningStats`` records of NumPy arrays (``time``, ``mean``,
``var``, ``np``, ``var_lo``, ``var_hi``); ``to_pandas()`` gives a DataFrame.
Every failure the program would report raises a ``KelvaronError`` (its
subclasses ``ConfigError``, ``SeriesError``, ``FileError``,
``NumericalError``) whose message is the program's; nothing in the module
ends the interpreter.

Example::

    import numpy, kelvaron
    t = numpy.cumsum(numpy.random.default_rng(1).gamma(2.0, 1.25, 5000))
    x = numpy.sin(t / 300.0)
    w = kelvaron.running_stats(t, x, tseg=50.0)
    w.time, w.mean, w.var_lo, w.var_hi
"""

from __future__ import annotations

import dataclasses
import numbers
import os
from typing import TYPE_CHECKING, Any, NamedTuple, Optional, Union

import numpy as _np

from . import _core
from ._errors import (
    ConfigError,
    FileError,
    KelvaronError,
    KelvaronWarning,
    NumericalError,
    ResultFormatError,
    SeriesError,
)

if TYPE_CHECKING:  # pandas is optional
    import pandas

__all__ = [
    "FILL_VALUE",
    "ConfigError",
    "FileError",
    "KelvaronError",
    "KelvaronWarning",
    "NumericalError",
    "ResultFile",
    "ResultFormatError",
    "RunningStats",
    "Series",
    "SeriesError",
    "__version__",
    "read_result",
    "read_series",
    "run",
    "running_stats",
]

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

__version__: str = _core.VERSION

#: The value the program writes as VarLo and VarHi of a window of fewer than
#: three points, which has no confidence limits: -99999.0.
FILL_VALUE: float = _core.FILL_VALUE

_COLUMNS = ("time", "mean", "var", "np", "var_lo", "var_hi", "anchor")


@dataclasses.dataclass(frozen=True, eq=False)
class RunningStats:
    """The windows of one series, one element per window, in the order of their first points.

    Attributes:
        time: mean time of the window (float32).
        mean: mean value (float32).
        var: sample variance, divisor np - 1 (float32); a one-point window has
            the NaN of 0/0, which the program writes as ``-NaN``.
        np: number of points (int32).
        var_lo, var_hi: lower and upper confidence limit of the variance
            (float32), or None without limits; ``FILL_VALUE`` (-99999.0) in
            both for windows of fewer than three points.
        anchor: the anchor time of each window (float32), the program's
            column Anchor, for windows of another shape than the forward
            ones at every point (``running_stats``'s ``anchor``, ``tstep``,
            ``npmin``, ``ends``); else None.
    """

    time: _np.ndarray
    mean: _np.ndarray
    var: _np.ndarray
    np: _np.ndarray
    var_lo: Optional[_np.ndarray] = None
    var_hi: Optional[_np.ndarray] = None
    anchor: Optional[_np.ndarray] = None

    @property
    def limits(self) -> bool:
        """True when the record holds the confidence limits."""
        return self.var_lo is not None

    def __len__(self) -> int:
        return len(self.time)

    def __repr__(self) -> str:
        return f"<{type(self).__name__}: {len(self)} windows, limits {'on' if self.limits else 'off'}>"

    def rows(self) -> str:
        """The rows of the program's result file for these windows, each with its line end."""
        return _core.format_rows(self.time, self.mean, self.var, self.np, self.var_lo, self.var_hi, anchor=self.anchor)

    def masked(self) -> "RunningStats":
        """A copy where the missing values are NaN: -NaN in any column, and
        the fill value in var_lo and var_hi."""
        columns = {}
        for name in _COLUMNS:
            a = getattr(self, name)
            if a is None or name == "np":
                columns[name] = a
                continue
            a = a.copy()
            a[_np.isnan(a)] = _np.nan
            if name in ("var_lo", "var_hi"):
                a[a == _np.float32(FILL_VALUE)] = _np.nan
            columns[name] = a
        return dataclasses.replace(self, **columns)

    def to_pandas(self, missing: bool = False) -> "pandas.DataFrame":
        """The windows as a pandas DataFrame, one column per attribute
        (``time``, ``mean``, ``var``, ``np`` and, with limits, ``var_lo``,
        ``var_hi``); with ``missing=True`` as ``masked()`` gives them.
        Needs pandas."""
        import pandas

        source = self.masked() if missing else self
        return pandas.DataFrame({name: getattr(source, name) for name in _COLUMNS if getattr(source, name) is not None})


@dataclasses.dataclass(frozen=True, eq=False, repr=False)
class ResultFile(RunningStats):
    """A result file of the program: its rows as a ``RunningStats``, and its header.

    Attributes:
        source: the series file the header names (``# File = ...``).
        tseg: the window length of the header, float32.
        alpha: the significance level, float32, or None without limits.
        version: the program's version in the first line.
    """

    source: str = ""
    tseg: Optional[float] = None
    alpha: Optional[float] = None
    version: str = ""

    def __repr__(self) -> str:
        return f"<ResultFile of {self.source!r}: {len(self)} windows, limits {'on' if self.limits else 'off'}>"


class Series(NamedTuple):
    """A series as the program reads it: times or ages and values, float32, in file order."""

    t: _np.ndarray
    x: _np.ndarray


def read_series(path: PathLike) -> Series:
    """The series file at `path`, read by the program's rules: the same pairs,
    the same float32 bits (every number rounded once from its text).

    Comment lines starting with ``#`` at the top, then pairs of numbers; the
    data end at the first pair that is not numbers (docs/reference.md, Series file).

    The reader's warnings (data that end early, one-number lines, ...) are
    issued as ``KelvaronWarning``, each the program's warning line.

    Raises:
        FileError: the file cannot be opened or read, or is not a regular
            file ("Error - Can't open NAME" and the system's reason;
            ``errno``, ``filename`` set).
        SeriesError: the file is larger than the program takes (16 GiB) or
            ends inside its comment header.
    """
    return Series(*_core.read_series(os.fsencode(path)))


def run(config_path: PathLike) -> None:
    """What ``kelvaron CONFIG`` does with the configuration file `config_path`.

    The file names inside the configuration are taken relative to the
    current folder, as the program takes them.  The result file is written
    and replaces an old one as the program replaces it: a temporary file in
    the same folder, renamed over the name once complete.  No signal handler
    is installed and no descriptor of the interpreter is touched; the
    computation runs without the GIL, one run at a time in a process.  The
    program's warnings (on its standard error) are issued as
    ``KelvaronWarning``, in their order, each the program's line; an
    exception's ``stderr`` holds the stop's text after them.

    Raises:
        ConfigError: an error in the group cfg (``str(e)`` is the program's
            ``CONFIG:LINE: message``), a result that names an input, or a
            result that names one of the interpreter's descriptors
            (``/dev/stdout``, ``/dev/fd/N``, ``/proc/self/fd/N``), which
            ``run`` never writes.
        FileError: the configuration or the series cannot be opened, the
            result cannot be created or written.
        SeriesError: the series file's refusals, as ``read_series``.
        NumericalError: a failure of the numerical library.
    """
    _core.run(os.fsencode(config_path))


def _series_array(a: Any, name: str) -> _np.ndarray:
    arr = _np.asarray(a)
    if arr.dtype.kind == "O":
        # Numbers held as Python objects; float() refuses what is not one
        # (None included, which NumPy would quietly make a NaN).
        try:
            arr = _np.array([float(v) for v in arr.ravel()], dtype=_np.float64).reshape(arr.shape)
        except (TypeError, ValueError):
            raise TypeError(f"{name} must hold real numbers") from None
    if arr.dtype.kind not in "biuf":
        raise TypeError(f"{name} must hold real numbers, not {arr.dtype}")
    if arr.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional, not of shape {arr.shape}")
    return arr


def _real(v: Any, name: str) -> _np.float32:
    if isinstance(v, _np.ndarray) and v.ndim == 0:
        v = v[()]
    if isinstance(v, numbers.Real) and not isinstance(v, _np.generic) or \
            isinstance(v, _np.generic) and v.dtype.kind in "biuf":
        return _np.float32(v)
    raise TypeError(f"{name} must be a real number, not {v!r}")


def running_stats(
    t: Any,
    x: Any,
    tseg: float,
    alpha: float = 0.05,
    limits: bool = True,
    *,
    anchor: str = "forward",
    tstep: float = 0.0,
    tstart: Optional[float] = None,
    npmin: float = 1,
    ends: Optional[str] = None,
) -> RunningStats:
    """The running window statistics of the series (t, x), as the program computes them.

    Args:
        t: times or ages, any one-dimensional array-like of real numbers, in
            file order (they need not increase; NaN and Inf are taken as the
            program takes them).
        x: the values, of the same length.
        tseg: the window length, in the units of t.
        alpha: significance level of the variance limits (0 < alpha < 1,
            checked only with limits); 0.05 gives 95 % limits.
        limits: compute the confidence limits var_lo and var_hi.
        anchor, tstep, tstart, npmin, ends: the shape of the windows, as the
            configuration keys of the same names give it: ``anchor``
            ``"forward"`` (from the anchor time on, the default),
            ``"centred"`` (or ``"centered"``, within tseg/2 of it) or
            ``"backward"`` (up to tseg before it); anchors at every point, or
            with ``tstep > 0`` on the grid tstart, tstart + tstep, ... up to
            the last time (``tstart`` None: the first time); windows of fewer
            than ``npmin`` points with NaN statistics and no limits; with
            ``ends="all"`` every anchor's window, to the end of the record.
            Other than forward windows at every point, the record's
            ``anchor`` holds each window's anchor time and ``rows()`` ends in
            the program's column Anchor.  Centred, backward and grid windows
            need times that rise (no NaN).

    Every number is rounded once to single precision (float32) before the
    computation, as the program stores what it reads.  For float32 input,
    and for series read with ``read_series``, the result is bit-identical to
    the program's on the same file.  A number that comes from decimal text
    through float64 (a Python float, ``numpy.loadtxt``) is rounded twice and
    can differ in its last bit from the program's single rounding of the
    text; read such text with ``read_series`` or as float32 to be exact.

    float32 input that is already contiguous is copied once into the core;
    any other input is converted in that one copy.  The computation runs
    without the GIL.  What the program would warn about the windows (tseg
    not positive or NaN, too few points, a tseg past the last point) is
    issued as ``KelvaronWarning``.

    Raises:
        ConfigError: limits on and alpha not strictly between 0 and 1, or a
            window shape the program refuses (the program's message).
        SeriesError: times that fall or are NaN for a shape that needs
            them to rise.
        NumericalError: the limits of a window cannot be computed (windows of
            about 750 points and more; the program's nrerror line).
        TypeError, ValueError: arrays that are not one-dimensional real
            numbers of one length.
    """
    tt = _series_array(t, "t")
    xx = _series_array(x, "x")
    if len(tt) != len(xx):
        raise ValueError(f"t and x differ in length: {len(tt)} and {len(xx)}")
    if not isinstance(anchor, str):
        raise TypeError(f"anchor must be a str, not {anchor!r}")
    if ends is not None and not isinstance(ends, str):
        raise TypeError(f"ends must be a str or None, not {ends!r}")
    columns = _core.running_stats(
        tt, xx, _real(tseg, "tseg"), _real(alpha, "alpha"), bool(limits),
        anchor=anchor, tstep=_real(tstep, "tstep"),
        tstart=_np.float32(_np.nan) if tstart is None else _real(tstart, "tstart"),
        npmin=_real(npmin, "npmin"), ends="" if ends is None else ends, npmin_written=str(npmin))
    return RunningStats(*columns)


def read_result(path: "str | bytes | Any", missing: bool = False) -> ResultFile:
    """The table and header of a result file the program wrote.

    The rows are the lines after the column header (``#  Time  Mean ...``);
    every number is read to the nearest float32, as the program's reader
    does, so NaN keeps its sign (``-NaN`` is a NaN with the sign bit set).
    A result written before a numerical stop gives the rows it holds.

    Args:
        path: the result file.
        missing: map the missing values to NaN: ``-NaN`` (and ``NaN``) in
            any column, and the fill value -99999.0 in var_lo and var_hi.

    Raises:
        OSError: the file cannot be read.
        ResultFormatError: the file has no column header, or a line after it
            is not a row of the header's columns.
    """
    with open(path, "rb") as f:
        data = f.read()
    name = path.decode(errors="replace") if isinstance(path, bytes) else str(path)
    header: dict[str, str] = {}
    version = ""
    pos = 0
    line_no = 0
    fields = 0
    while pos < len(data):
        end = data.find(b"\n", pos)
        end = len(data) if end < 0 else end
        line = data[pos:end].decode("utf-8", errors="surrogateescape").rstrip("\r")
        pos = end + 1
        line_no += 1
        if line_no == 1 and line.startswith("# KELVARON "):
            version = line[len("# KELVARON "):]
        if line.startswith("#  Time"):
            fields = 6 if "VarLo" in line.split() else 4
            break
        for key in ("File", "TSeg", "alpha"):
            if line.startswith(f"# {key} = "):
                header[key] = line[len(f"# {key} = "):]
    if fields == 0:
        raise ResultFormatError(f"{name}: no column header (#  Time  Mean ...): not a result file of the program")
    columns = list(_core.parse_rows(data[pos:], fields, name, line_no + 1))
    if fields == 4:
        columns += [None, None]

    def number(key: str) -> Optional[float]:
        v = _core.parse_real(header[key].strip()) if key in header else None
        return None if v is None else _np.float32(v)

    result = ResultFile(*columns, source=header.get("File", ""), tseg=number("TSeg"), alpha=number("alpha"),
                        version=version)
    return result.masked() if missing else result
