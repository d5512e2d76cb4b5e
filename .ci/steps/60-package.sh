#!/usr/bin/env bash
# The Debian package as a user gets it: build it with CPack, install it with
# dpkg, run kelvaron from the PATH on the example the package installs under
# /usr/share/doc/kelvaron/examples (in a copy, as the manual page's EXAMPLES
# do) and from another folder by the option form, compare the results with
# examples/core7.res, complete an option in bash, draw it with
# kelvaron-plot, and find and render the manual page, compressed as Debian
# compresses them.  The README's install line for images that drop manual
# pages is tried first in a scratch dpkg root with such exclusions.  The
# package is removed again at the end.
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

# Slim Debian images tell dpkg to drop manual pages and documentation
# (path-exclude in /etc/dpkg/dpkg.cfg.d/), and have no /usr/share/man/man1.
# A path-include on the command line is read after those files and takes
# precedence; the folder man1 must be included itself, or dpkg cannot unpack
# the page into it.  First the README's line in a scratch root that excludes
# both, then the real install with the same includes.
includes=(--path-include=/usr/share/man/man1 --path-include='/usr/share/man/man1/kelvaron.1*'
          --path-include='/usr/share/doc/kelvaron*')
root=$work/slim
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/usr/share"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg --root="$root" --force-depends --force-script-chrootless \
  --path-exclude='/usr/share/man/*' --path-exclude='/usr/share/doc/*' "${includes[@]}" -i "$deb" >/dev/null 2>&1 || {
  echo "the README's dpkg line fails where manual pages are excluded" >&2
  exit 1
}
for f in usr/share/man/man1/kelvaron.1.gz usr/share/doc/kelvaron/examples/core7.cfg usr/bin/kelvaron-plot; do
  [ -f "$root/$f" ] || { echo "the README's dpkg line does not install /$f where manual pages are excluded" >&2; exit 1; }
done
dpkg "${includes[@]}" -i "$deb" >/dev/null

installed=$(command -v kelvaron)
[ "$installed" = /usr/bin/kelvaron ] || { echo "kelvaron on the PATH is $installed, not /usr/bin/kelvaron" >&2; exit 1; }

[ "$(kelvaron --version)" = "kelvaron 1.2.1" ] || { echo "kelvaron --version gave '$(kelvaron --version)'" >&2; exit 1; }
[ -x /usr/bin/kelvaron-plot ] || { echo "/usr/bin/kelvaron-plot is not installed" >&2; exit 1; }

# The manual page's EXAMPLES, on the installed example.
mkdir -p "$work/run"
cp -r /usr/share/doc/kelvaron/examples "$work/run/"
cmp "$work/run/examples/core7.res" "$src/examples/core7.res"
rm "$work/run/examples/core7.res"
(cd "$work/run" && kelvaron examples/core7.cfg >"$work/out" 2>&1) || {
  echo "kelvaron failed on the example:" >&2
  cat "$work/out" >&2
  exit 1
}
[ ! -s "$work/out" ] || { echo "kelvaron printed on a successful run:" >&2; cat "$work/out" >&2; exit 1; }
cmp "$work/run/examples/core7.res" "$src/examples/core7.res"
echo "installed kelvaron reproduces examples/core7.res"
# The first of EXAMPLES: the installed series from another folder, the
# result in the current one; its rows are the example's.
mkdir -p "$work/elsewhere"
(cd "$work/elsewhere" && kelvaron --tseg 50 /usr/share/doc/kelvaron/examples/core7.txt) >"$work/out" 2>&1 || {
  echo "kelvaron --tseg 50 on the installed series failed:" >&2
  cat "$work/out" >&2
  exit 1
}
cmp <(tail -n +23 "$work/elsewhere/core7.res") <(tail -n +23 "$src/examples/core7.res")
echo "installed kelvaron runs the installed series from any folder"
completion=/usr/share/bash-completion/completions/kelvaron
[ "$(bash -c 'source "$1"; COMP_WORDS=(kelvaron --tse); COMP_CWORD=1; _kelvaron; echo "${COMPREPLY[*]}"' _ "$completion")" = --tseg ] || {
  echo "$completion does not complete --tse to --tseg" >&2
  exit 1
}
echo "bash completion: $completion"
(cd "$work/run" && kelvaron-plot examples/core7.res core7.svg && kelvaron-plot examples/core7.res) >"$work/out" 2>&1 || {
  echo "kelvaron-plot failed on the example:" >&2
  cat "$work/out" >&2
  exit 1
}
[ ! -s "$work/out" ] || { echo "kelvaron-plot printed on a successful run:" >&2; cat "$work/out" >&2; exit 1; }
file -b "$work/run/examples/core7.png" | grep -q '^PNG image data' || { echo "kelvaron-plot wrote no PNG" >&2; exit 1; }
file -b "$work/run/core7.svg" | grep -q '^SVG Scalable Vector Graphics image' || { echo "kelvaron-plot wrote no SVG" >&2; exit 1; }
echo "installed kelvaron-plot draws the example"

page=$(man -w kelvaron)
[ "$page" = /usr/share/man/man1/kelvaron.1.gz ] || { echo "man -w kelvaron gave '$page'" >&2; exit 1; }
# Debian's form: gzip -9 without name and time stamp, byte for byte.
gzip -9n -c "$src/docs/kelvaron.1" | cmp - "$page" || { echo "$page is not docs/kelvaron.1 compressed with gzip -9n" >&2; exit 1; }
MANWIDTH=80 MANPAGER=cat man kelvaron 2>&1 | grep -q "kelvaron - running, time-dependent mean and variance of a time series" || {
  echo "man kelvaron does not render the page" >&2
  exit 1
}
echo "man -w kelvaron: $page"
