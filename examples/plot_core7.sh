#!/bin/sh
# Draws the example's result as docs/core7.png (or the PNG or SVG named by
# the first argument) with kelvaron-plot, from any folder:
#
#   build/release/kelvaron examples/core7.cfg    # writes examples/core7.res
#   sh examples/plot_core7.sh
#
# Needs gnuplot (gnuplot-nox).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
exec sh "$top/src/driver/kelvaron-plot" "$top/examples/core7.res" "${1:-$top/docs/core7.png}"
