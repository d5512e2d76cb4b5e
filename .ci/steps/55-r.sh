#!/usr/bin/env bash
# The R package (r/) as a user gets it: in a fresh copy of the tree (no
# build/, no .git), the library targets and the program built by the
# project's CMake once; the package built with R CMD build (which holds r/
# alone, so KELVARON_SOURCE_DIR names the copy and KELVARON_BUILD_DIR that
# build) and checked offline with R CMD check --no-manual, which installs it
# into a library of its own and runs its tests against the program.  Any
# ERROR or WARNING fails the step.  Then the R blocks of docs/r.md run, as
# written, with the package installed into a temporary library.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
work=$src/build/ci-r
rm -rf "$work"
mkdir -p "$work/tree" "$work/lib" "$work/docs"
tar --exclude=./build --exclude=./.git --exclude=./r/src/kelvaron-build -cf - . | tar -C "$work/tree" -xf -
tree=$work/tree

cmake -S "$tree" -B "$work/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVARON_BUILD_TESTS=OFF \
  -DKELVARON_BENCH=OFF -DKELVARON_FUZZ=OFF > "$work/cmake.log" 2>&1 || { tail -n 40 "$work/cmake.log"; exit 1; }
cmake --build "$work/cmake" --target kelvaron kelvaron_run -j 2 >> "$work/cmake.log" 2>&1 ||
  { tail -n 40 "$work/cmake.log"; exit 1; }

export KELVARON_SOURCE_DIR=$tree KELVARON_BUILD_DIR=$work/cmake KELVARON_PROGRAM=$work/cmake/kelvaron
export _R_CHECK_FORCE_SUGGESTS_=true _R_CHECK_CRAN_INCOMING_=false _R_CHECK_CRAN_INCOMING_REMOTE_=false
cd "$work"
R CMD build --no-manual "$tree/r" > build.log 2>&1 || { cat build.log; exit 1; }
tarball=$(ls kelvaron_*.tar.gz)
status=0
R CMD check --no-manual --no-build-vignettes "$tarball" > check.log 2>&1 || status=$?
log=kelvaron.Rcheck/00check.log
if [ "$status" != 0 ] || grep -q '^Status: .*\(ERROR\|WARNING\)' "$log"; then
  cat check.log
  for f in kelvaron.Rcheck/00install.out kelvaron.Rcheck/tests/testthat.Rout.fail; do
    [ -f "$f" ] && tail -n 60 "$f"
  done
  exit 1
fi
grep -A8 '^\* checking .*NOTE$' "$log" || true
grep '^Status:' "$log"

R CMD INSTALL -l "$work/lib" "$tarball" > install.log 2>&1 || { cat install.log; exit 1; }
# docs/r.md's R blocks, in order, in a folder holding a copy of examples/.
cp -r "$tree/examples" "$work/docs/"
awk '/^```r$/ { on = 1; next } /^```$/ { on = 0 } on' "$tree/docs/r.md" > "$work/docs/r-md.R"
[ -s "$work/docs/r-md.R" ] || { echo "docs/r.md holds no R block"; exit 1; }
(cd "$work/docs" && R_LIBS="$work/lib" Rscript --vanilla r-md.R > out.txt 2> err.txt) || {
  cat "$work/docs/out.txt" "$work/docs/err.txt"
  exit 1
}
[ ! -s "$work/docs/err.txt" ] || { echo "docs/r.md's R blocks wrote on standard error:"; cat "$work/docs/err.txt"; exit 1; }
echo "R package: R CMD check passed, docs/r.md's R blocks ran ($(grep -c . "$work/docs/r-md.R") lines)"
