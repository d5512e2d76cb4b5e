#!/bin/sh
# Draws the example's result as docs/core7.png (or the PNG named by the
# first argument), from the repository's top folder:
#
#   build/release/kelvaron examples/core7.cfg    # writes examples/core7.res
#   sh examples/plot_core7.sh
#
# Top: the result file run as the gnuplot script it is (its own title,
# labels and "plot '-'" of the running mean), only the terminal and the line
# style set first.  Bottom: the result file read as data, the running
# variance (column 3) inside its confidence limits (columns 5 and 6; windows
# of fewer than three points have none).  Needs gnuplot (gnuplot-nox).
set -eu
cd "$(dirname "$0")/.."
out=${1:-docs/core7.png}
res=examples/core7.res
gnuplot \
  -e "set terminal pngcairo size 900,760 font 'DejaVu Sans,10'; set output '$out'" \
  -e "set multiplot layout 2,1; set style data lines; set key off; set grid" \
  "$res" \
  -e "set title 'Running variance and its 95 % confidence limits'; set ylabel 'Variance'" \
  -e "set logscale y; set format y '10^{%L}'; set key top left" \
  -e "plot '$res' u 1:(\$4 >= 3 ? \$5 : NaN):(\$4 >= 3 ? \$6 : NaN) w filledcurves lc rgb '#c6dbef' t 'VarLo to VarHi', '' u 1:3 w l lw 1.5 lc rgb '#08519c' t 'Var'" \
  -e "unset multiplot"
