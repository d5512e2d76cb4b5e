# The types of kelvaron._core, the binding in _core.cpp that python/CMakeLists.txt
# builds over the library; the package kelvaron (__init__.py) is its documented
# interface.  .ci/steps/50-python.sh checks this file with mypy and against
# the built module with mypy's stubtest.
from typing import Any, Optional, SupportsFloat, Union

import numpy
import numpy.typing

FILL_VALUE: float
VERSION: str

# A path as str or as the bytes of os.fsencode.
_Path = Union[str, bytes]

# The last column: the windows' anchor times, None for today's forward
# windows at every point.
def running_stats(
    t: numpy.typing.NDArray[Any],
    x: numpy.typing.NDArray[Any],
    tseg: SupportsFloat,
    alpha: SupportsFloat,
    limits: bool,
    anchor: str = ...,
    tstep: SupportsFloat = ...,
    tstart: SupportsFloat = ...,
    npmin: SupportsFloat = ...,
    ends: str = ...,
    npmin_written: str = ...,
    added: bool = ...,
    stats: list[str] = ...,
    quantiles: list[float] = ...,
    variance: str = ...,
    quantiles_written: str = ...,
) -> tuple[
    numpy.typing.NDArray[numpy.float32],
    numpy.typing.NDArray[numpy.float32],
    numpy.typing.NDArray[numpy.float32],
    numpy.typing.NDArray[numpy.int32],
    Optional[numpy.typing.NDArray[numpy.float32]],
    Optional[numpy.typing.NDArray[numpy.float32]],
    Optional[numpy.typing.NDArray[numpy.float32]],
    list[tuple[str, numpy.typing.NDArray[numpy.float32]]],
]: ...
def read_series(path: _Path) -> tuple[numpy.typing.NDArray[numpy.float32], numpy.typing.NDArray[numpy.float32]]: ...
def run(config_path: _Path) -> None: ...
def _after_fork_in_child() -> None: ...
def format_rows(
    time: numpy.typing.ArrayLike,
    mean: numpy.typing.ArrayLike,
    var: numpy.typing.ArrayLike,
    np: numpy.typing.ArrayLike,
    var_lo: Optional[numpy.typing.ArrayLike],
    var_hi: Optional[numpy.typing.ArrayLike],
    anchor: Optional[numpy.typing.ArrayLike] = ...,
    extra: list[numpy.typing.ArrayLike] = ...,
) -> str: ...
# The columns the names give: time, mean, var, np, var_lo, var_hi (None
# without limits), and a list of the further columns.
def parse_columns(data: bytes, names: list[str], name: str, first_line: int) -> tuple[Any, ...]: ...
# A plain table of outformat 'csv' or 'tsv': None for any other text; else
# the header row's names, then the columns as parse_columns gives them.
def parse_table(data: bytes, name: str) -> Optional[tuple[Any, ...]]: ...
# fields: 4, or 6 with the limit columns; the columns in the row's order.
def parse_rows(data: bytes, fields: int, name: str, first_line: int) -> tuple[numpy.typing.NDArray[Any], ...]: ...
def parse_real(token: str) -> Optional[float]: ...
def _nrerror(message: str) -> None: ...
def read_series_as(
    path: bytes,
    format: str,
    decimal: str,
    tcol: Optional[int | str],
    xcol: Optional[int | str],
    missing: list[str],
    keep_na: bool,
    sort: bool,
) -> tuple[numpy.typing.NDArray[numpy.float32], numpy.typing.NDArray[numpy.float32], str, str]: ...
