#!/bin/sh
# Times kelvaron-plot on long results: bench/plot_large.sh [ROWS...]
# (default 1000000 10000000).  Each result is written by awk, without the
# program: a header as the program writes it and ROWS rows of a slow wave
# with a fast one on it (mean, variance and limits), every 99991st row a
# one-point window (-NaN and the fill value), in a temporary folder that is
# removed after (76 bytes a row: 760 MB for 10^7).  Prints the wall time of
# the PNG and the number of processors the reduction could use.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ $# -gt 0 ] || set -- 1000000 10000000
echo "processors: $(nproc)"
for rows in "$@"; do
  awk -v rows="$rows" 'BEGIN {
    print "# KELVARON 1.2.1\n#\n# Input:\n# ------\n# File = synthetic.txt\n# TSeg =  50.0000000"
    print "# alpha =  5.00000007E-02\n#\n# Result Columns:\n# ---------------"
    print "#  1:  Time = Time or age\n#  2:  Mean = Time-dependent mean\n#  3:   Var = Time-dependent variance"
    print "#  4:    Np = Number of points in window\n#  5: VarLo = Lower confidence level for variance"
    print "#  6: VarHi = Upper confidence level for variance\n#"
    print "set title '\''synthetic.txt'\''\nset xlabel '\''Age'\''\nset ylabel '\''Mean'\''\n#\nplot '\''-'\'' u 1:2"
    print "#  Time           Mean          Var          Np     VarLo         VarHi"
    for (i = 1; i <= rows; i++) {
      t = 20 + 2.5 * i
      m = 3 + sin(i / 50000) + 0.2 * sin(i * 0.7311) * sin(i * 0.0131)
      v = 0.01 * (1.5 + sin(i / 20000) + 0.4 * sin(i * 1.913))
      if (i % 99991 == 0) printf "%12.6E  %12.6E  %-12s  %5d  %12s  %12s\n", t, m, "-NaN", 1, "-.999990E+05", "-.999990E+05"
      else printf "%12.6E  %12.6E  %12.6E  %5d  %12.6E  %12.6E\n", t, m, v, 20, v * 0.5, v * 2.9
    }
  }' >"$work/r.res"
  start=$(date +%s.%N)
  sh "$top/src/driver/kelvaron-plot" "$work/r.res" "$work/r.png"
  end=$(date +%s.%N)
  awk -v rows="$rows" -v start="$start" -v end="$end" 'BEGIN { printf "%d rows: %.2f s\n", rows, end - start }'
done
