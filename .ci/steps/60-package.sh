#!/usr/bin/env bash
# The Debian package as a user gets it: build it with CPack, install it with
# dpkg, run kelvaron from the PATH on the shipped example (in a copy, so the
# repository is not written to), compare the result with examples/core7.res,
# and find and render the manual page.  The package is removed again at the
# end.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD

if [ "$(id -u)" != 0 ]; then
  echo "60-package: dpkg -i needs root" >&2
  exit 1
fi
if dpkg-query -W -f='${Status}' kelvaron 2>/dev/null | grep -q "install ok installed"; then
  echo "60-package: a kelvaron package is installed already; remove it first (dpkg -r kelvaron)" >&2
  exit 1
fi

work=$(mktemp -d)
cleanup() {
  dpkg -r kelvaron >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVARON_BUILD_TESTS=OFF >/dev/null
cmake --build "$work/build" --target kelvaron >/dev/null
(cd "$work/build" && cpack -G DEB >/dev/null)
deb=$(ls "$work"/build/kelvaron_*.deb)
echo "built $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Section Depends Maintainer

# Slim Debian images tell dpkg to drop manual pages (path-exclude in
# /etc/dpkg/dpkg.cfg.d/).  A path-include on the command line is read after
# those files and takes precedence, so this page is installed whatever the
# image says.
dpkg --path-include='/usr/share/man/man1/kelvaron.1*' -i "$deb" >/dev/null

installed=$(command -v kelvaron)
[ "$installed" = /usr/bin/kelvaron ] || { echo "kelvaron on the PATH is $installed, not /usr/bin/kelvaron" >&2; exit 1; }

mkdir -p "$work/run/examples"
cp "$src/examples/core7.cfg" "$src/examples/core7.txt" "$work/run/examples/"
(cd "$work/run" && kelvaron examples/core7.cfg >"$work/out" 2>&1) || {
  echo "kelvaron failed on the example:" >&2
  cat "$work/out" >&2
  exit 1
}
[ ! -s "$work/out" ] || { echo "kelvaron printed on a successful run:" >&2; cat "$work/out" >&2; exit 1; }
cmp "$work/run/examples/core7.res" "$src/examples/core7.res"
echo "installed kelvaron reproduces examples/core7.res"

page=$(man -w kelvaron)
[ "$page" = /usr/share/man/man1/kelvaron.1 ] || { echo "man -w kelvaron gave '$page'" >&2; exit 1; }
MANWIDTH=80 MANPAGER=cat man kelvaron 2>&1 | grep -q "kelvaron - running, time-dependent mean and variance of a time series" || {
  echo "man kelvaron does not render the page" >&2
  exit 1
}
echo "man -w kelvaron: $page"
