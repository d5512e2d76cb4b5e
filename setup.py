"""Builds kelvaron._core from the program's library (its layers below src/driver) with the flags its results depend on; the metadata is in pyproject.toml."""
import glob
import re
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

# The project's version, from its one source.
VERSION = re.search(r"project\(kelvaron VERSION ([0-9.]+)", Path("CMakeLists.txt").read_text()).group(1)

# The library layers only: the module does not link the program's driver.
LAYERS = ("src/run", "src/input", "src/stats", "src/output", "src/common", "src/probability", "src/base")
CORE = sorted(f for layer in LAYERS for f in glob.glob(f"{layer}/*.cpp"))
# setuptools rebuilds the extension only when one of these is newer.
HEADERS = sorted(f for layer in LAYERS for f in glob.glob(f"{layer}/*.h"))

# At most four compilers at once (NPY_NUM_BUILD_JOBS sets another number).
ParallelCompile("NPY_NUM_BUILD_JOBS", default=4).install()

core = Pybind11Extension(
    "kelvaron._core",
    ["python/kelvaron/_core.cpp"] + CORE,
    depends=HEADERS + ["CMakeLists.txt"],
    include_dirs=["src"],
    define_macros=[("KELVARON_VERSION", f'"{VERSION}"')],
    cxx_std=20,
    # The results follow an explicit single/double rounding model: no fused
    # multiply-adds, no reassociation, whatever CFLAGS the environment sets
    # (these come last on the command line).
    extra_compile_args=["-O2", "-fno-fast-math", "-ffp-contract=off"],
)

setup(
    version=VERSION,
    ext_modules=[core],
    cmdclass={"build_ext": build_ext},
    options={"build": {"build_base": "build/python"}, "egg_info": {"egg_base": "build/python"}},
)
