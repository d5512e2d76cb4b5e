#!/bin/sh
# Draws the window shapes of docs/reference.md ("Window shapes") on the
# example core with kelvaron-plot, one picture each: docs/shape-forward-all.png,
# shape-centred.png, shape-backward.png and shape-grid.png.  The program is
# the first argument, else build/release/kelvaron:
#
#   sh examples/plot_shapes.sh [PROGRAM]
#
# Needs gnuplot (gnuplot-nox).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$top/build/release/kelvaron}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$top/examples/core7.txt" "$work/core7.txt"
draw() {
  name=$1
  keys=$2
  printf "&cfg\n tseg = 50.0, fnin = 'core7.txt', alpha = 0.05, fnout = '%s.res', varconf = .true.,\n %s\n/\n" \
    "$name" "$keys" >"$work/$name.cfg"
  (cd "$work" && "$program" "$name.cfg" >/dev/null)
  sh "$top/src/driver/kelvaron-plot" "$work/$name.res" "$top/docs/shape-$name.png"
}
draw forward-all "ends = 'all'"
draw centred "anchor = 'centred'"
draw backward "anchor = 'backward', ends = 'all'"
draw grid "anchor = 'centred', tstep = 25.0, npmin = 10, ends = 'all'"
