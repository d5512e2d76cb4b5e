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

"$python" -m pip wheel --no-index --no-build-isolation --no-deps -w "$work/wheels" .
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --no-index --no-deps "$work"/wheels/kelvaron-*.whl

cd "$work"
"$work/venv/bin/python" -c 'import kelvaron, sys; assert kelvaron.__file__.startswith(sys.prefix), kelvaron.__file__'
KELVARON_PROGRAM=$src/build/test/kelvaron "$work/venv/bin/python" -m pytest -p no:cacheprovider -q "$src/python/tests"
