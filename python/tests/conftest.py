"""The reference for the module's tests: the program itself, run as a user runs it.

The program is $KELVARON_PROGRAM, else the test build's build/test/kelvaron,
else one built here from the source tree (CMake, Release, the program alone).
"""
from __future__ import annotations

import dataclasses
import os
import pathlib
import shutil
import subprocess

import numpy
import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = REPO / "examples"


@dataclasses.dataclass
class Run:
    status: int
    stdout: str
    stderr: str
    result: bytes | None  # the result file, None when the run wrote none

    @property
    def rows(self) -> str:
        """The result's rows: the text after its column header."""
        text = self.result.decode()
        at = text.index("\n", text.index("#  Time")) + 1
        return text[at:]


class Program:
    def __init__(self, path: pathlib.Path):
        self.path = path

    def run(self, folder: pathlib.Path, config: str, files: dict[str, str | bytes] | None = None,
            result: str = "r.res") -> Run:
        """Runs the program in `folder` on the configuration text `config`
        (written as c.cfg), with `files` written there first."""
        for name, content in (files or {}).items():
            mode = "wb" if isinstance(content, bytes) else "w"
            with open(folder / name, mode) as f:
                f.write(content)
        (folder / "c.cfg").write_text(config)
        if (folder / result).exists():
            (folder / result).unlink()
        p = subprocess.run([str(self.path), "c.cfg"], cwd=folder, capture_output=True, timeout=300)
        out = folder / result
        return Run(p.returncode, p.stdout.decode(), p.stderr.decode(), out.read_bytes() if out.exists() else None)

    def windows(self, folder: pathlib.Path, t: numpy.ndarray, x: numpy.ndarray, tseg: float,
                alpha: float = 0.05, limits: bool = True) -> Run:
        """The program's run on the float32 series (t, x) written as text that
        reads back to the same bits."""
        return self.run(folder, config(tseg, alpha, limits), {"s.txt": series_text(t, x)})


def number_text(v: numpy.float32) -> str:
    """A decimal that the program reads back to exactly v (NaN without its sign)."""
    if numpy.isnan(v):
        return "NaN"
    if numpy.isinf(v):
        return "Inf" if v > 0 else "-Inf"
    return numpy.format_float_scientific(v, unique=True)


def series_text(t, x) -> str:
    t = numpy.asarray(t, dtype=numpy.float32)
    x = numpy.asarray(x, dtype=numpy.float32)
    # An empty series: a line after the comments that holds no pair (a file
    # of comments alone is refused).
    return "# generated\n" + ("" if len(t) else "\n") + "".join(f"{number_text(a)} {number_text(b)}\n" for a, b in zip(t, x))


def config(tseg: float, alpha: float = 0.05, limits: bool = True, fnin: str = "s.txt", fnout: str = "r.res") -> str:
    return (f"&cfg\n tseg = {number_text(numpy.float32(tseg))},\n fnin = '{fnin}',\n"
            f" alpha = {number_text(numpy.float32(alpha))},\n fnout = '{fnout}',\n varconf = {'T' if limits else 'F'}\n/\n")


def _build_program(tmp: pathlib.Path) -> pathlib.Path:
    build = tmp / "build"
    subprocess.run(["cmake", "-S", str(REPO), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DKELVARON_BUILD_TESTS=OFF", "-DKELVARON_BENCH=OFF", "-DKELVARON_FUZZ=OFF"],
                   check=True, capture_output=True)
    subprocess.run(["cmake", "--build", str(build), "-j4", "--target", "kelvaron"], check=True, capture_output=True)
    return build / "kelvaron"


@pytest.fixture(scope="session")
def program(tmp_path_factory) -> Program:
    given = os.environ.get("KELVARON_PROGRAM")
    if given:
        return Program(pathlib.Path(given).resolve())
    built = REPO / "build" / "test" / "kelvaron"
    if built.exists():
        return Program(built)
    if not shutil.which("cmake"):
        pytest.fail("no program to compare with: set KELVARON_PROGRAM or build build/test/kelvaron")
    return Program(_build_program(tmp_path_factory.mktemp("program")))
