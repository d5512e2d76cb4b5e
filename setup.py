"""Builds kelvaron._core with CMake (python/CMakeLists.txt, KELVARON_PYTHON on): the binding over the program's
library targets below its driver, compiled with the flags its results depend on; the metadata is in pyproject.toml.

Needs CMake (3.25 or later) and a C++20 compiler beside the build requirements of pyproject.toml."""
import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
# The project's version, from its one source.
VERSION = re.search(r"project\(kelvaron VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text()).group(1)


class CMakeBuild(build_ext):
    """Configures a build of the project with the module on and builds the module's target alone."""

    def build_extension(self, ext: Extension) -> None:
        import pybind11  # a build requirement; Debian's python3-pybind11 when built offline

        build = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DKELVARON_PYTHON=ON", "-DKELVARON_BUILD_TESTS=OFF", "-DKELVARON_BENCH=OFF", "-DKELVARON_FUZZ=OFF",
            f"-DPython_EXECUTABLE={sys.executable}",
            f"-Dpybind11_DIR={pybind11.get_cmake_dir()}",
        ]
        # Further options for CMake, one argument a word (CI: warnings as errors).
        configure += shlex.split(os.environ.get("CMAKE_ARGS", ""))
        # The generator is fixed by the first configuration of a folder.
        if not (build / "CMakeCache.txt").exists() and shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        # At most four compilers at once unless CMAKE_BUILD_PARALLEL_LEVEL says otherwise.
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.run(["cmake", "--build", str(build), "--target", "_core", "--parallel", jobs], check=True)
        built = build / "python" / ("_core" + sysconfig.get_config_var("EXT_SUFFIX"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=VERSION,
    ext_modules=[Extension("kelvaron._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build/python"}, "egg_info": {"egg_base": "build/python"}},
)
