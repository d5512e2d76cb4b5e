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
- ``read_series(path, format="free", tcol=None, xcol=None, na="skip",
  decimal=".", order="index")``: a series file, read by the program's rules
  (the tables of docs/input-formats.md by the same keys).
- ``read_result(path, missing=False)``: a result file of the program, or
  the plain table of ``outformat = 'csv'`` / ``'tsv'``.
- ``run(config_path)``: what the program does with a configuration file.

Results are ``RunningStats`` records of NumPy arrays named as the columns
of the result file (``Time``, ``Mean``, ``Var``, ``Np``, ``VarLo``,
``VarHi``); ``to_pandas()`` gives a DataFrame of the same columns, with
missing limits as NaN.  Every failure the program would report raises a
``KelvaronError`` (its subclasses ``ConfigError``, ``SeriesError``,
``FileError``, ``NumericalError``) whose message is the program's; every
warning the program would give is a ``KelvaronWarning`` with its text;
nothing in the module ends the interpreter.

Example:

>>> import numpy, kelvaron
>>> t = numpy.arange(0.0, 5000.0, 2.5)
>>> x = numpy.sin(t / 300.0)
>>> w = kelvaron.running_stats(t, x, tseg=50.0)
>>> len(w), w.Time.dtype, int(w.Np.min()), int(w.Np.max())
(1978, dtype('float32'), 21, 21)
>>> w.to_pandas().head(3)
   Time      Mean       Var  Np     VarLo     VarHi
0  25.0  0.083131  0.002651  21  0.001552  0.005528
1  27.5  0.091422  0.002647  21  0.001549  0.005520
2  30.0  0.099706  0.002643  21  0.001547  0.005511
"""

from __future__ import annotations

import dataclasses
import numbers
import os
import warnings
from typing import TYPE_CHECKING, Any, Iterator, Optional, Sequence, TypeVar, Union

import numpy as _np
import numpy.typing as _npt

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
_Array = _npt.NDArray[Any]
_Stats = TypeVar("_Stats", bound="RunningStats")

__version__: str = _core.VERSION

#: The value the program writes as VarLo and VarHi of a window of fewer than
#: three points, which has no confidence limits: -99999.0.
FILL_VALUE: float = _core.FILL_VALUE

# The result file's column names, which the records and frames use.
_COLUMNS = ("Time", "Mean", "Var", "Np", "VarLo", "VarHi", "Anchor")
# The names before them, kept for one release with a FutureWarning.
_OLD_NAMES = dict(zip(("time", "mean", "var", "np", "var_lo", "var_hi", "anchor"), _COLUMNS))


def _going(what: str, instead: str) -> None:
    warnings.warn(f"{what} goes in the next release: use {instead}", FutureWarning, stacklevel=3)


def _renamed(old: str, new: str) -> Any:
    def get(self: "RunningStats") -> Optional[_Array]:
        _going(f"RunningStats.{old}", f"{new}, the result file's column name")
        value: Optional[_Array] = getattr(self, new)
        return value

    return property(get, doc=f"The old name of ``{new}`` (FutureWarning).")


@dataclasses.dataclass(frozen=True, eq=False)
class RunningStats:
    """The windows of one series, one element per window, in the order of their first points.

    The attributes are named as the result file's columns.

    Attributes:
        Time: mean time of the window (float32).
        Mean: mean value (float32).
        Var: sample variance, divisor Np - 1 (float32); a one-point window has
            the NaN of 0/0, which the program writes as ``-NaN``.
        Np: number of points (int32).
        VarLo, VarHi: lower and upper confidence limit of the variance
            (float32), or None without limits; ``FILL_VALUE`` (-99999.0) in
            both for windows of fewer than three points, as the result file
            writes them (``to_pandas()`` and ``masked()`` make them NaN).
        Anchor: the anchor time of each window (float32), the program's
            column Anchor, for windows of another shape than the forward
            ones at every point (``running_stats``'s ``anchor``, ``tstep``,
            ``npmin``, ``ends``); else None.
        Added: the columns ``running_stats``'s ``stats`` asked for (float32),
            by the result file's names in its order: ``SD``, ``Min``,
            ``Max``, ``Median``, ``Q<p>`` (e.g. ``Q0.05``), ``MeanLo`` and
            ``MeanHi`` (``FILL_VALUE`` for one point), ``AR1``, ``VarX``;
            each is also an attribute (``w.Median``; ``w.Added["Q0.05"]``
            for a quantile).  Empty without ``stats``.

    The names before this release (``time``, ``mean``, ``var``, ``np``,
    ``var_lo``, ``var_hi``) still give the columns, with a FutureWarning.
    """

    Time: _Array
    Mean: _Array
    Var: _Array
    Np: _Array
    VarLo: Optional[_Array] = None
    VarHi: Optional[_Array] = None
    Anchor: Optional[_Array] = None
    Added: dict[str, _Array] = dataclasses.field(default_factory=dict)

    time = _renamed("time", "Time")
    mean = _renamed("mean", "Mean")
    var = _renamed("var", "Var")
    np = _renamed("np", "Np")
    var_lo = _renamed("var_lo", "VarLo")
    var_hi = _renamed("var_hi", "VarHi")
    anchor = _renamed("anchor", "Anchor")

    @property
    def limits(self) -> bool:
        """True when the record holds the confidence limits."""
        return self.VarLo is not None

    def __getattr__(self, name: str) -> _Array:
        # Only for names the class does not have: the added columns.
        added = self.__dict__.get("Added")
        if added is not None and name in added:
            column: _Array = added[name]
            return column
        raise AttributeError(f"{type(self).__name__!r} object has no attribute {name!r}")


    def __len__(self) -> int:
        return len(self.Time)

    def __repr__(self) -> str:
        return f"<{type(self).__name__}: {len(self)} windows, limits {'on' if self.limits else 'off'}>"

    def text(self) -> str:
        """The rows of the program's result file for these windows, as one text, each row with its line end.

        >>> w = running_stats([1.0, 2.0, 3.0, 4.0, 5.0, 6.0], [1.0, 2.0, 4.0, 8.0, 4.0, 2.0], 1.0)
        >>> print(w.text(), end="")
        0.150000E+01  0.150000E+01  0.500000E+00      2  -.999990E+05  -.999990E+05
        0.250000E+01  0.300000E+01  0.200000E+01      2  -.999990E+05  -.999990E+05
        0.350000E+01  0.600000E+01  0.800000E+01      2  -.999990E+05  -.999990E+05
        """
        return _core.format_rows(
            self.Time, self.Mean, self.Var, self.Np, self.VarLo, self.VarHi, anchor=self.Anchor,
            extra=list(self.Added.values()))

    def row_list(self) -> list[str]:
        """The rows of the program's result file, one string a row, without line ends.

        >>> running_stats([1.0, 2.0, 3.0, 4.0], [1.0, 2.0, 4.0, 8.0], 1.5, limits=False).row_list()
        ['0.150000E+01  0.150000E+01  0.500000E+00      2']
        """
        return self.text().splitlines()

    def rows(self) -> str:
        """The rows as one text, as ``text()`` gives them (FutureWarning: use ``text()``,
        or ``row_list()`` for a list)."""
        _going("RunningStats.rows()", "text() for the text, row_list() for a list of rows")
        return self.text()

    def masked(self: _Stats) -> _Stats:
        """A copy where the missing values are NaN: -NaN in any column, and
        the fill value in VarLo and VarHi."""
        columns: dict[str, Optional[_Array]] = {}
        for name in _COLUMNS:
            a: Optional[_Array] = getattr(self, name)
            if a is None or name == "Np":
                columns[name] = a
                continue
            a = a.copy()
            a[_np.isnan(a)] = _np.nan
            if name in ("VarLo", "VarHi"):
                a[a == _np.float32(FILL_VALUE)] = _np.nan
            columns[name] = a
        added: dict[str, _Array] = {}
        for name, a in self.Added.items():
            a = a.copy()
            a[_np.isnan(a)] = _np.nan
            if name in ("MeanLo", "MeanHi"):
                a[a == _np.float32(FILL_VALUE)] = _np.nan
            added[name] = a
        return dataclasses.replace(self, Added=added, **columns)

    def to_pandas(self, missing: bool = False, *, keep_fill: bool = False, legacy: bool = False) -> "pandas.DataFrame":
        """The windows as a pandas DataFrame, one column per attribute, named as
        the result file's columns (``Time``, ``Mean``, ``Var``, ``Np`` and,
        with limits, ``VarLo``, ``VarHi``).  Needs pandas.

        Args:
            missing: also make ``-NaN`` NaN in every column, as ``masked()``.
            keep_fill: keep the fill value -99999.0 in VarLo and VarHi for
                the windows without limits, as the result file writes it;
                NaN otherwise.
            legacy: the frame of the releases before: columns ``time``,
                ``mean``, ``var``, ``np``, ``var_lo``, ``var_hi``, the fill
                value kept unless ``missing`` (FutureWarning).

        A window of fewer than three points has no limits:

        >>> w = running_stats([1.0, 2.0, 3.0, 4.0, 5.0, 6.0], [1.0, 2.0, 4.0, 8.0, 4.0, 2.0], 1.0)
        >>> w.to_pandas()
           Time  Mean  Var  Np  VarLo  VarHi
        0   1.5   1.5  0.5   2    NaN    NaN
        1   2.5   3.0  2.0   2    NaN    NaN
        2   3.5   6.0  8.0   2    NaN    NaN
        >>> w.to_pandas(keep_fill=True)["VarLo"].tolist()
        [-99999.0, -99999.0, -99999.0]
        """
        import pandas

        if legacy:
            _going("to_pandas(legacy=True)", "the columns Time, Mean, Var, Np, VarLo, VarHi")
            keep_fill = not missing
        source = self.masked() if missing else self
        columns = {name: getattr(source, name) for name in _COLUMNS if getattr(source, name) is not None}
        columns.update(source.Added)
        if not keep_fill:
            for name in ("VarLo", "VarHi", "MeanLo", "MeanHi"):
                if name not in columns:
                    continue
                a = columns[name].copy()
                a[a == _np.float32(FILL_VALUE)] = _np.nan
                columns[name] = a
        if legacy:
            columns = {old: columns[new] for old, new in _OLD_NAMES.items() if new in columns}
        return pandas.DataFrame(columns)


@dataclasses.dataclass(frozen=True, eq=False, repr=False)
class ResultFile(RunningStats):
    """A result file of the program: its rows as a ``RunningStats``, and its header.

    Attributes:
        source: the series file the header names (``# File = ...``).
        tseg: the window length of the header, float32.
        alpha: the significance level, float32, or None without limits.
        version: the program's version in the first line.
        extra: the columns after Np, the limits and Anchor (the added
            statistics: ``SD``, ``Median``, ``Q0.25``, ...), by their names in
            the column header, float32 arrays in their order; empty for a
            result without them.

    For the plain table of ``outformat = 'csv'`` or ``'tsv'``, which has no
    header of the run, ``source`` and ``version`` are ``""`` and ``tseg``
    and ``alpha`` None.
    """

    source: str = ""
    tseg: Optional[_np.float32] = None
    alpha: Optional[_np.float32] = None
    version: str = ""
    extra: "dict[str, _Array]" = dataclasses.field(default_factory=dict)

    def masked(self) -> "ResultFile":
        """As ``RunningStats.masked()``, the extra columns' -NaN as NaN too."""
        plain = super().masked()
        extra = {}
        for name, a in self.extra.items():
            a = a.copy()
            a[_np.isnan(a)] = _np.nan
            extra[name] = a
        return dataclasses.replace(plain, extra=extra)

    def to_pandas(self, missing: bool = False, *, keep_fill: bool = False, legacy: bool = False) -> "pandas.DataFrame":
        """As ``RunningStats.to_pandas()``, the extra columns after the others."""
        frame = super().to_pandas(missing, keep_fill=keep_fill, legacy=legacy)
        for name, a in (self.masked() if missing else self).extra.items():
            frame[name] = a
        return frame

    def __repr__(self) -> str:
        return f"<ResultFile of {self.source!r}: {len(self)} windows, limits {'on' if self.limits else 'off'}>"


@dataclasses.dataclass(frozen=True, eq=False)
class Series:
    """A series as the program reads it: times or ages and values, float32, in file order.

    ``len(series)`` is its number of pairs.  Unpacking it as ``t, x =
    series`` (and ``series[0]``, ``series[1]``), as the tuple of the releases
    before, still works, with a FutureWarning: use ``series.t``, ``series.x``.

    Attributes:
        t: the times or ages.
        x: the values.
    """

    t: _Array
    x: _Array

    def __len__(self) -> int:
        return len(self.t)

    def __repr__(self) -> str:
        return f"<Series: {len(self)} pairs>"

    def __iter__(self) -> Iterator[_Array]:
        _going("Unpacking a Series as t, x", "series.t and series.x")
        return iter((self.t, self.x))

    def __getitem__(self, i: int) -> _Array:
        _going("Indexing a Series", "series.t and series.x")
        return (self.t, self.x)[i]

    def to_pandas(self) -> "pandas.DataFrame":
        """The pairs as a pandas DataFrame with the columns ``t`` and ``x``.  Needs pandas."""
        import pandas

        return pandas.DataFrame({"t": self.t, "x": self.x})


_FORMATS = ("free", "csv", "tsv", "noaa", "pangaea", "auto")


def _choice(key: str, value: Any, names: "tuple[str, ...]") -> str:
    if not isinstance(value, str) or value.lower() not in names:
        raise ConfigError(f"{key} = {value!r} is not one of " + ", ".join(repr(n) for n in names))
    return value.lower()


def _column(key: str, value: Any) -> Union[None, int, str]:
    if value is None or isinstance(value, str) and value.strip():
        return value
    if isinstance(value, numbers.Integral) and not isinstance(value, bool) and 1 <= int(value) <= 2**31 - 1:
        return int(value)
    raise ConfigError(f"{key} = {value!r} is neither a column number (1, 2, ...) nor a column name")


def read_series(
    path: PathLike,
    format: str = "free",
    tcol: Union[None, int, str] = None,
    xcol: Union[None, int, str] = None,
    na: str = "skip",
    decimal: str = ".",
    order: str = "index",
    missing: "tuple[str, ...] | list[str]" = (),
    strict: bool = False,
) -> Series:
    """The series file at `path`, read by the program's rules: the same pairs,
    the same float32 bits (every number rounded once from its text).

    By default (``format="free"``) comment lines starting with ``#`` at the
    top, then pairs of numbers; the data end at the first pair that is not
    numbers (docs/reference.md, Series file).  The other layouts and arguments are the
    program's keys of the same names (docs/input-formats.md): ``format``
    "csv", "tsv", "noaa", "pangaea" or "auto"; ``tcol`` and ``xcol`` a column
    number from 1 or a name (both needed for a table of more than two
    columns); ``na`` "skip" or "keep" a pair whose value is missing;
    ``decimal`` "." or ","; ``order`` "index" or "sort" (by time, stably);
    ``missing`` further missing-value tokens.

    The reader's warnings (data that end early, one-number lines, ...) are
    issued as ``KelvaronWarning``, each the program's warning line.  What
    the program says of the windows (falling times, a NaN time) comes from
    ``running_stats`` on the series.  With ``strict`` they raise a
    ``SeriesError`` instead (its ``stderr`` the warning lines), as the
    program's ``strict = .true.`` makes them errors.

    Returns a ``Series``: ``s.t``, ``s.x``, ``len(s)`` pairs.

    Raises:
        FileError: the file cannot be opened or read, or is not a regular
            file ("Error - Can't open NAME" and the system's reason;
            ``errno``, ``strerror``, ``filename`` set).
        SeriesError: the file is larger than the program takes (16 GiB) or
            ends inside its comment header; a table's field that is neither
            a number nor a missing value (``FILE:LINE:COLUMN: ...``).
        ValueError: the path holds a NUL byte.
        ConfigError: an argument the program's key would refuse, or columns
            the table does not have (the message lists them).
    """
    fmt = _choice("format", format, _FORMATS)
    keep = _choice("na", na, ("skip", "keep")) == "keep"
    sort = _choice("order", order, ("index", "sort")) == "sort"
    if decimal not in (".", ","):
        raise ConfigError(f"decimal = {decimal!r} is not a decimal mark ('.' or ',')")
    tcol, xcol = _column("tcol", tcol), _column("xcol", xcol)
    tokens = [str(m) for m in missing]
    if fmt == "free" and (tcol is not None or xcol is not None or tokens or keep):
        raise ConfigError("tcol, xcol, missing and na apply to a table: they need format 'csv', 'tsv', 'noaa', "
                          "'pangaea' or 'auto'")

    def read() -> Series:
        if fmt == "free" and decimal == "." and not sort:
            return Series(*_core.read_series(os.fsencode(path)))
        t, x, _, _ = _core.read_series_as(os.fsencode(path), fmt, decimal, tcol, xcol, tokens, keep, sort)
        return Series(t, x)

    if not strict:
        return read()
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always", KelvaronWarning)
        s = read()
    lines = [str(w.message) for w in seen if issubclass(w.category, KelvaronWarning)]
    if lines:
        raise SeriesError(lines[0], "", "\n".join(lines) + "\n")
    for w in seen:
        warnings.warn_explicit(w.message, w.category, w.filename, w.lineno)
    return s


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

    A signal that raises (Ctrl-C: ``KeyboardInterrupt``) while ``run`` is
    called from the main thread ends the run at its next step or block of
    rows, before the new result replaces the old one: the old file stays as
    it was and the temporary file is removed (a result written in place,
    as the program writes one it cannot replace, keeps what reached it).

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
        ValueError: the path holds a NUL byte.
    """
    _core.run(os.fsencode(config_path))


def _missing(v: Any) -> bool:
    """pandas.NA and numpy.ma.masked: a missing value, read as NaN."""
    return v is _np.ma.masked or type(v).__name__ == "NAType"


def _series_array(a: Any, name: str) -> _Array:
    if isinstance(a, _np.ma.MaskedArray):
        # Masked elements are missing values: NaN, in the array's own
        # precision when it is a float (a float32 array is not rounded twice).
        data: Any = a if a.dtype.kind == "f" else a.astype(_np.float64)
        a = data.filled(_np.nan)
    elif not isinstance(getattr(a, "dtype", None), (_np.dtype, type(None))) and hasattr(a, "to_numpy"):
        # A pandas extension array or a Series of one (Float32, Float64,
        # Int64, ... with pd.NA): its NA as NaN.
        kind = getattr(getattr(a.dtype, "numpy_dtype", None), "kind", "O")
        if kind in "biuf":
            single = a.dtype.numpy_dtype == _np.float32
            a = a.to_numpy(dtype=_np.float32 if single else _np.float64, na_value=_np.nan)
    arr = _np.asarray(a)
    if arr.dtype.kind == "O":
        # Numbers held as Python objects; float() refuses what is not one
        # (None included, which NumPy would quietly make a NaN).
        flat = arr.ravel()
        values = _np.empty(flat.shape, dtype=_np.float64)
        for i, v in enumerate(flat):
            try:
                values[i] = _np.nan if _missing(v) else float(v)
            except (TypeError, ValueError, OverflowError):
                raise TypeError(f"{name} must hold real numbers, not {v!r} (element {i}); "
                                "a missing value is NaN, pandas.NA or masked") from None
        arr = values.reshape(arr.shape)
    if arr.dtype.kind not in "biuf":
        raise TypeError(f"{name} must hold real numbers, not {arr.dtype}")
    if arr.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional, not of shape {arr.shape}")
    return arr


def _real(v: Any, name: str) -> _np.float32:
    if isinstance(v, _np.ndarray) and v.ndim == 0:
        v = v[()]
    number: Any = v
    if isinstance(v, _np.generic) and v.dtype.kind in "biuf":
        # Rounded once; beyond float32 infinite, as the program reads a
        # value that large.
        with _np.errstate(over="ignore"):
            return _np.float32(number)
    if isinstance(v, numbers.Real) and not isinstance(v, _np.generic):
        try:
            wide = float(number)
        except OverflowError:
            text = str(v)
            shown = text if len(text) <= 24 else f"{text[:12]}...{text[-4:]} ({len(text)} characters)"
            raise ConfigError(f"{name} = {shown} is out of range: a real number of at most about 1.8e308 in "
                              "magnitude (float), or inf") from None
        with _np.errstate(over="ignore"):
            return _np.float32(wide)
    raise TypeError(f"{name} must be a real number, not {v!r}")


def running_stats(
    t: Any,
    x: Any,
    tseg: float,
    alpha: float = 0.05,
    limits: bool = True,
    na: str = "keep",
    *,
    anchor: str = "forward",
    tstep: float = 0.0,
    tstart: Optional[float] = None,
    npmin: float = 1,
    ends: Optional[str] = None,
    stats: Optional[Sequence[str]] = None,
    quantiles: Optional[Sequence[float]] = None,
    variance: Optional[str] = None,
) -> RunningStats:
    """The running window statistics of the series (t, x), as the program computes them.

    Args:
        t: times or ages, any one-dimensional array-like of real numbers, in
            the order of the file (they need not increase; NaN and Inf are
            taken as the program takes them): a list, a NumPy array, a
            masked array, a pandas Series (by position; its index is not
            used) or extension array (``Float64``, ``Int64``, ...).  A
            missing value (``pandas.NA``, a masked element) is read as NaN.
        x: the values, of the same length.
        tseg: the window length, in the units of t: a window takes the points
            after its first up to the first one more than tseg later.
        alpha: significance level of the variance limits (0 < alpha < 1,
            checked only with limits); 0.05 gives 95 % limits.
        limits: compute the confidence limits VarLo and VarHi.
        na: "keep" (a NaN value is a point like any, its windows NaN, as the
            program keeps it) or "skip" (pairs whose value, once float32, is
            NaN are left out first, as the program's tables leave out
            missing values).

        anchor: the windows' shape, as the configuration key: ``"forward"``
            (from the anchor time on, the default), ``"centred"`` (or
            ``"centered"``, within tseg/2 of it) or ``"backward"`` (up to
            tseg before it).  Centred, backward and grid windows need times
            that rise (no NaN).
        tstep: 0 (an anchor at every point) or the step of a grid of
            anchors tstart, tstart + tstep, ... up to the last time.
        tstart: the grid's first anchor; None: the first time.
        npmin: windows of fewer points get NaN statistics and no limits.
        ends: None, or ``"all"``: every anchor's window, to the end of the
            record.
            Other than forward windows at every point, the record's
            ``Anchor`` holds each window's anchor time and ``text()`` ends in
            the program's column Anchor.

        stats: statistics added per window, as the key ``stats``: names of
            ``"sd"``, ``"min"``, ``"max"``, ``"median"``, ``"quantiles"``,
            ``"meanci"``, ``"ar1"``, ``"varx"``; their columns are in
            ``Added`` (and attributes, ``w.Median``), in ``to_pandas()`` and
            in ``text()`` after the others, as the program writes them.
        quantiles: the probabilities of ``"quantiles"`` (0 to 1, float32).
        variance: ``"single"`` (Var about the single-precision mean, as
            before) or ``"exact"`` (Var, SD and every limit from the variance
            about the exact mean).

    Returns a ``RunningStats``: one element per window in ``Time``,
    ``Mean``, ``Var``, ``Np``, ``VarLo``, ``VarHi``; ``text()`` gives the
    result file's rows, ``to_pandas()`` a DataFrame.

    Every number is rounded once to single precision (float32) before the
    computation, as the program stores what it reads.  For float32 input,
    and for series read with ``read_series``, the result is bit-identical to
    the program's on the same file.  A number that comes from decimal text
    through float64 (a Python float, ``numpy.loadtxt``) is rounded twice and
    can differ in its last bit from the program's single rounding of the
    text; read such text with ``read_series`` or as float32 to be exact.

    float32 input that is already contiguous is copied once into the core;
    any other input is converted in that one copy.  The computation runs
    without the GIL; the window statistics of a long series are computed in
    stretches on up to ``KELVARON_THREADS`` threads (the processors the
    process may run on when it is not set), with the same bits.

    Warnings (``KelvaronWarning``, each ``kelvaron: warning: TEXT`` with the
    program's text; the result is the same as without them):

    - ``alpha = A is the significance level: it gives P % limits ...``: an
      alpha above 0.5 with limits, most likely a confidence level where the
      significance level was meant (95 % limits are alpha = 0.05).
    - ``the series holds N pairs ...``: fewer than three points, no window.
    - ``tseg is NaN ...``: no point lies beyond a window, no window.
    - ``tseg = V is not positive ...``: windows of one point, variance NaN.
    - ``the times fall here (A after B) ...``: the times do not rise, so a
      window reaches to the end of the series; sort by time (ages from young
      to old).
    - ``the time of point K is NaN ...``: the window of the point before
      takes every later point; the scan ends there.
    - ``tseg = V reaches past the last point ...``: not one window, tseg
      longer than the series (check its units).
    - ``tseg = V is shorter than every step of the times ...``: every window
      holds one point, every variance NaN (check tseg's units).
    - ``the variance about the single-precision mean exceeds ...``: with
      ``variance`` ``"single"`` (the default), Var is more than 1 % above
      the variance about the exact mean in some windows (the level is large
      against the spread); ``variance="exact"`` gives the exact one.

    Raises:
        ConfigError: limits on and alpha not strictly between 0 and 1 (the
            program's message, naming ``limits``), or a tseg or alpha out of
            the range of a float (``10**400``), or a window shape the
            program refuses (the program's message).
        SeriesError: times that fall or are NaN for a shape that needs
            them to rise.
        NumericalError: a failure of the numerical library (its nrerror
            line); the limits do not provoke one for windows of any size.
        TypeError, ValueError: arrays that are not one-dimensional real
            numbers of one length.

    >>> w = running_stats([1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0], [1.0, 2.0, 4.0, 8.0, 4.0, 2.0, 1.0], tseg=2.5)
    >>> w.Np
    array([3, 3, 3], dtype=int32)
    >>> w.VarLo
    array([0.6325228, 2.5300913, 1.4457664], dtype=float32)
    >>> import warnings
    >>> with warnings.catch_warnings(record=True) as caught:
    ...     warnings.simplefilter("always")
    ...     w = running_stats([5.0, 4.0, 3.0, 2.0, 1.0], [1.0, 2.0, 4.0, 8.0, 16.0], tseg=2.5)
    >>> print(caught[0].message)
    kelvaron: warning: the times fall here (4 after 5): a window takes the points after its first up to one more than tseg later, so with falling times it reaches to the end; list the points in rising time (ages from young to old) (3 more falls)
    """
    tt = _series_array(t, "t")
    xx = _series_array(x, "x")
    if len(tt) != len(xx):
        raise ValueError(f"t and x differ in length: {len(tt)} and {len(xx)}")
    if _choice("na", na, ("skip", "keep")) == "skip":
        tt, xx = tt.astype(_np.float32, copy=False), xx.astype(_np.float32, copy=False)
        kept = ~_np.isnan(xx)
        if not kept.all():
            tt, xx = tt[kept], xx[kept]
    if not isinstance(anchor, str):
        raise TypeError(f"anchor must be a str, not {anchor!r}")
    if ends is not None and not isinstance(ends, str):
        raise TypeError(f"ends must be a str or None, not {ends!r}")
    if isinstance(stats, str):
        stats = [stats]
    names = [] if stats is None else list(stats)
    for name in names:
        if not isinstance(name, str):
            raise TypeError(f"stats must hold str names, not {name!r}")
    if variance is not None and not isinstance(variance, str):
        raise TypeError(f"variance must be a str or None, not {variance!r}")
    probabilities = [] if quantiles is None else [float(_real(p, "quantiles")) for p in quantiles]
    columns = _core.running_stats(
        tt, xx, _real(tseg, "tseg"), _real(alpha, "alpha"), bool(limits),
        anchor=anchor, tstep=_real(tstep, "tstep"),
        tstart=_np.float32(_np.nan) if tstart is None else _real(tstart, "tstart"),
        npmin=_real(npmin, "npmin"), ends="" if ends is None else ends, npmin_written=str(npmin),
        added=stats is not None or quantiles is not None or variance is not None, stats=names,
        quantiles=probabilities, variance="single" if variance is None else variance,
        quantiles_written=", ".join(repr(p) for p in probabilities))
    time, mean, var, np, lo, hi, at, added = columns
    return RunningStats(time, mean, var, np, lo, hi, at, Added=dict(added))


def read_result(path: "str | bytes | Any", missing: bool = False) -> ResultFile:
    """The table and header of a result file the program wrote.

    The rows are the lines after the column header (``#  Time  Mean ...``);
    every number is read to the nearest float32, as the program's reader
    does, so NaN keeps its sign (``-NaN`` is a NaN with the sign bit set).
    A result written before a numerical stop gives the rows it holds.

    A plain table the program writes with ``outformat = 'csv'`` or
    ``'tsv'`` (a header row of the column names, then one row per window)
    is read too, each number to the float32 it was written from; an empty
    field (a NaN, a limit the window does not have) is NaN, in ``VarLo``
    and ``VarHi`` too.  Such a table has no header of the run: ``source``
    and ``version`` are ``""``, ``tseg`` and ``alpha`` None.

    Args:
        path: the result file.
        missing: map the missing values to NaN: ``-NaN`` (and ``NaN``) in
            any column, and the fill value -99999.0 in var_lo and var_hi.

    Raises:
        OSError: the file cannot be read.
        ResultFormatError: the file has no column header, or a line after it
            is not a row of the header's columns (the message names the
            file and the line).
    """
    with open(path, "rb") as f:
        data = f.read()
    name = path.decode(errors="replace") if isinstance(path, bytes) else str(path)
    table = _core.parse_table(data, name)
    if table is not None:
        # No header of the run: the columns alone.
        words, t_col, m_col, v_col, n_col, lo_col, hi_col, more = table
        named = dict(zip(words[6 if lo_col is not None else 4:], more))
        plain = ResultFile(t_col, m_col, v_col, n_col, lo_col, hi_col, named.pop("Anchor", None), extra=named)
        return plain.masked() if missing else plain
    header: dict[str, str] = {}
    version = ""
    pos = 0
    line_no = 0
    fields = 0
    names: list[str] = []
    while pos < len(data):
        end = data.find(b"\n", pos)
        end = len(data) if end < 0 else end
        line = data[pos:end].decode("utf-8", errors="surrogateescape").rstrip("\r")
        pos = end + 1
        line_no += 1
        if line_no == 1 and line.startswith("# KELVARON "):
            version = line[len("# KELVARON "):]
        if line.startswith("#  Time"):
            names = line[1:].split()
            fields = 6 if "VarLo" in names else 4
            break
        for key in ("File", "TSeg", "alpha"):
            if line.startswith(f"# {key} = "):
                header[key] = line[len(f"# {key} = "):]
    if fields == 0:
        raise ResultFormatError(f"{name}: no column header (#  Time  Mean ...): not a result file of the program")
    anchor: Optional[_Array] = None
    extra: dict[str, _Array] = {}
    if names in (list(_COLUMNS[:4]), list(_COLUMNS[:6])):
        time, mean, var, np, *limits = _core.parse_rows(data[pos:], fields, name, line_no + 1)
        lo, hi = limits if limits else (None, None)
    else:
        # Anchor and the added statistics' columns, by the header's names.
        time, mean, var, np, lo, hi, more = _core.parse_columns(data[pos:], names, name, line_no + 1)
        extra = dict(zip(names[6 if lo is not None else 4:], more))
        anchor = extra.pop("Anchor", None)

    def number(key: str) -> Optional[_np.float32]:
        v = _core.parse_real(header[key].strip()) if key in header else None
        return None if v is None else _np.float32(v)

    result = ResultFile(time, mean, var, np, lo, hi, anchor, source=header.get("File", ""), tseg=number("TSeg"),
                        alpha=number("alpha"), version=version, extra=extra)
    return result.masked() if missing else result


# A child forked while another thread was inside run() would inherit the run
# lock held by a thread it does not have (multiprocessing's fork).
if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_core._after_fork_in_child)
