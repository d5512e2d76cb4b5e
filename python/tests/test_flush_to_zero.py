"""The module in a process with flush-to-zero and denormals-are-zero set.

A shared library built with -ffast-math sets both bits of the x86-64
control register when it is loaded (GCC links crtfastmath.o into it); the
module must give the windows it gives without them, and leave the bits to
the caller.  Run in a child process, so that the other tests keep IEEE
arithmetic.
"""
from __future__ import annotations

import os
import platform
import shutil
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent(
    """
    import ctypes, sys
    import numpy
    import kelvaron

    t = numpy.arange(4000, dtype=numpy.float32)
    i = numpy.arange(4000)
    # Subnormal values, and normal ones whose squared deviations underflow.
    x = numpy.where(i % 3 == 0, numpy.ldexp(numpy.float32(1) + i % 97, -149),
                    numpy.ldexp(numpy.float32(1) + i % 89, -126 + i % 5)).astype(numpy.float32)
    before = kelvaron.running_stats(t, x, tseg=7.0)

    fast = ctypes.CDLL(sys.argv[1])
    flush = 0x8040  # FTZ | DAZ
    assert fast.control() & flush == flush, hex(fast.control())
    # The bits are in force: a subnormal operand reads as zero.
    assert numpy.float64(5e-324) * numpy.float64(1.0) == 0.0

    after = kelvaron.running_stats(t, x, tseg=7.0)
    assert fast.control() & flush == flush, "the caller's bits were not restored"
    for name in ("Time", "Mean", "Var", "Np", "VarLo", "VarHi"):
        a, b = getattr(before, name), getattr(after, name)
        assert a.tobytes() == b.tobytes(), name
    print("same")
    """
)

FAST_MATH_LIBRARY = "unsigned control(void) { return __builtin_ia32_stmxcsr(); }\n"


@pytest.mark.skipif(platform.machine() not in ("x86_64", "AMD64"), reason="the x86-64 control register")
def test_windows_unchanged_with_flush_to_zero_set(tmp_path):
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.skip("no C compiler to build the fast-math library")
    source = tmp_path / "fast.c"
    source.write_text(FAST_MATH_LIBRARY)
    library = tmp_path / "libfast.so"
    subprocess.run([compiler, "-shared", "-fPIC", "-O2", "-ffast-math", "-o", str(library), str(source)],
                   check=True)
    child = subprocess.run([sys.executable, "-c", CHILD, str(library)], capture_output=True, text=True,
                           env=dict(os.environ), timeout=120)
    assert child.returncode == 0, child.stderr
    assert child.stdout.strip() == "same"
