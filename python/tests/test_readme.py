"""The Python blocks of the README and docs/*.md, run as written.

A fenced block right after `<!-- pytest: NAME -->` belongs to NAME and runs
as a script with this interpreter in a folder holding a copy of examples/;
a block after `<!-- pytest-output: NAME -->` is what it must print.
"""
from __future__ import annotations

import re
import shutil
import subprocess
import sys

import numpy
import pandas
import pytest

import kelvaron
from conftest import EXAMPLES, REPO, config


def blocks() -> tuple[dict[str, str], dict[str, str]]:
    code: dict[str, str] = {}
    output: dict[str, str] = {}
    for document in [REPO / "README.md", *sorted((REPO / "docs").glob("*.md"))]:
        read_blocks(document.read_text().split("\n"), code, output)
    return code, output


def read_blocks(lines: list[str], code: dict[str, str], output: dict[str, str]) -> None:
    for i, line in enumerate(lines):
        m = re.fullmatch(r"<!-- (pytest|pytest-output): ([a-z0-9-]+) -->", line)
        if m:
            start = next(j for j in range(i + 1, len(lines)) if lines[j].startswith("```")) + 1
            end = lines.index("```", start)
            (code if m.group(1) == "pytest" else output)[m.group(2)] = "\n".join(lines[start:end]) + "\n"


CODE, OUTPUT = blocks()


def run_block(name: str, folder) -> str:
    shutil.copytree(EXAMPLES, folder / "examples")
    (folder / f"{name}.py").write_text(CODE[name])
    p = subprocess.run([sys.executable, f"{name}.py"], cwd=folder, capture_output=True, text=True, timeout=600)
    assert p.returncode == 0, p.stderr
    return p.stdout


def test_the_blocks_are_there():
    assert set(CODE) == {"notebook", "dask-sweep"} and set(OUTPUT) <= set(CODE)


def test_notebook(tmp_path):
    assert run_block("notebook", tmp_path) == OUTPUT["notebook"]
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        return
    assert (tmp_path / "core7-band.png").stat().st_size > 0


def test_dask_sweep(program, tmp_path):
    """The sweep on a local cluster of two worker processes: every window of
    every task is the program's for that tseg and alpha."""
    pytest.importorskip("distributed")
    run_block("dask-sweep", tmp_path)
    table = pandas.read_pickle(tmp_path / "sweep.pkl")
    sweep = table.groupby(["tseg", "alpha"], sort=False)
    assert len(sweep) == 8
    for (tseg, alpha), part in sweep:
        run = program.run(tmp_path, config(tseg, alpha, fnin="examples/core7.txt"))
        assert run.status == 0
        columns = {c: part[c].to_numpy() for c in ("Time", "Mean", "Var", "Np", "VarLo", "VarHi")}
        assert all(a.dtype == (numpy.int32 if c == "Np" else numpy.float32) for c, a in columns.items())
        # Missing limits are NaN in the frame, the fill value in the file.
        for c in ("VarLo", "VarHi"):
            columns[c] = numpy.where(numpy.isnan(columns[c]), numpy.float32(kelvaron.FILL_VALUE), columns[c])
        assert kelvaron.RunningStats(**columns).text() == run.rows
