#!/usr/bin/env bash
# The Python module as a user gets it: the wheel built offline from Debian's
# packages (no index, no build isolation), installed into a fresh virtual
# environment that sees the system's NumPy, pandas and dask, and the module's
# test suite run there, from outside the source tree so that the import is
# the installed package.  The suite compares with the program the test
# preset built.  Any exit status but 0 fails, 5 (no tests collected) too.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
python=/usr/bin/python3   # Debian's, with the packages of .ci/packages.txt
work=$src/build/ci-python
rm -rf "$work" build/python
mkdir -p "$work"

# setup.py builds the core with CMake (python/CMakeLists.txt); its warnings
# fail the step as the test preset's do.
CMAKE_ARGS=-DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  "$python" -m pip wheel --no-index --no-build-isolation --no-deps -w "$work/wheels" .
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --no-index --no-deps "$work"/wheels/kelvaron-*.whl

cd "$work"
"$work/venv/bin/python" -c 'import kelvaron, sys; assert kelvaron.__file__.startswith(sys.prefix), kelvaron.__file__'
# The installed stub of the core: sound for mypy, and against the built
# module (stubtest: every name of either in the other).
"$work/venv/bin/python" -m mypy --config-file "" --cache-dir "$work/mypy-cache" --strict -m kelvaron._core
"$work/venv/bin/python" -m mypy.stubtest --mypy-config-file "" kelvaron._core
# The package itself, typed as strictly (pandas has no types in Debian).
"$work/venv/bin/python" -m mypy --config-file "" --cache-dir "$work/mypy-cache" --strict --ignore-missing-imports \
  -p kelvaron
# The docstrings' examples, run against the installed module: what help()
# shows is what it does.  A warning an example does not catch fails it.
"$work/venv/bin/python" - <<'EOF'
import doctest, sys, warnings
import kelvaron, kelvaron._errors
warnings.simplefilter("error", kelvaron.KelvaronWarning)
results = [doctest.testmod(m) for m in (kelvaron, kelvaron._errors)]
failed, attempted = sum(r.failed for r in results), sum(r.attempted for r in results)
print(f"doctest: {attempted} examples, {failed} failed")
sys.exit(1 if failed or attempted == 0 else 0)
EOF
KELVARON_PROGRAM=$src/build/test/kelvaron "$work/venv/bin/python" -m pytest -p no:cacheprovider -q "$src/python/tests"
