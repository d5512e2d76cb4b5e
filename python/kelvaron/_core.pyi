# The compiled core (python/kelvaron/_core.cpp); the package kelvaron wraps it.
from typing import Optional

import numpy
import numpy.typing

FILL_VALUE: float
VERSION: str

def running_stats(
    t: numpy.ndarray, x: numpy.ndarray, tseg: float, alpha: float, limits: bool
) -> tuple[
    numpy.typing.NDArray[numpy.float32],
    numpy.typing.NDArray[numpy.float32],
    numpy.typing.NDArray[numpy.float32],
    numpy.typing.NDArray[numpy.int32],
    Optional[numpy.typing.NDArray[numpy.float32]],
    Optional[numpy.typing.NDArray[numpy.float32]],
]: ...
def format_rows(
    time: numpy.typing.ArrayLike,
    mean: numpy.typing.ArrayLike,
    var: numpy.typing.ArrayLike,
    np: numpy.typing.ArrayLike,
    var_lo: Optional[numpy.typing.ArrayLike],
    var_hi: Optional[numpy.typing.ArrayLike],
) -> str: ...
def parse_rows(data: bytes, fields: int, name: str, first_line: int) -> tuple[numpy.ndarray, ...]: ...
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
