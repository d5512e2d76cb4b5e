if (ARG2 eq "svg") {
  set terminal svg size 900,760 dynamic font "DejaVu Sans,10" background "white"
} else {
  set terminal pngcairo size 900,760 font "DejaVu Sans,10"
}
set output ARG1
set style data lines
set grid
set multiplot layout 2,1

# Points that span no width or height (one window, a constant mean) get a
# range around them, where gnuplot would warn and widen it itself.
margin(v) = v == 0 ? 1 : abs(v) / 100

# An empty panel keeps its frame and says why, without gnuplot's complaints
# about a range it cannot find.
set title ARG3 noenhanced
label_end = strstrt(ARG9, "\n")
time_label = label_end > 1 ? ARG9[1:label_end - 1] : ""
value_label = ARG9[label_end + 1:]
set xlabel (time_label eq "" ? "Age" : time_label) noenhanced
set ylabel (value_label eq "" ? "Mean" : "Mean of ".value_label) noenhanced
set key off
if (int(ARG5) > 0) {
  stats "mean" using 1 nooutput
  if (STATS_min == STATS_max) { set xrange [STATS_min - margin(STATS_min) : STATS_max + margin(STATS_max)] }
  stats "mean" using 2 nooutput
  if (STATS_min == STATS_max) { set yrange [STATS_min - margin(STATS_min) : STATS_max + margin(STATS_max)] }
  plot "mean" using 1:2 with lines lw 1.2 lc rgb "#08519c"
} else {
  set xrange [0:1]; set yrange [0:1]; set format x ""; set format y ""
  set label 1 "no windows to plot" at graph 0.5, 0.5 center
  plot -1 notitle
  unset label 1; set format x; set format y
}
set autoscale

if (int(ARG4)) {
  set title sprintf("Running variance and its %s %% confidence limits", ARG8) noenhanced
} else {
  set title "Running variance" noenhanced
}
set ylabel "Variance" noenhanced
if (int(ARG6) > 0) {
  stats "var" using 1 nooutput
  x_lo = STATS_min; x_hi = STATS_max
  stats "var" using 2 nooutput
  y_lo = STATS_min; y_hi = STATS_max
  if (int(ARG7) > 0) {
    stats "band" using 1 nooutput
    x_lo = x_lo < STATS_min ? x_lo : STATS_min; x_hi = x_hi > STATS_max ? x_hi : STATS_max
    stats "band" using 2 nooutput
    y_lo = y_lo < STATS_min ? y_lo : STATS_min
    stats "band" using 3 nooutput
    y_hi = y_hi > STATS_max ? y_hi : STATS_max
  }
  if (x_lo == x_hi) { set xrange [x_lo - margin(x_lo) : x_hi + margin(x_hi)] }
  if (y_lo == y_hi) { set yrange [y_lo / 2 : y_hi * 2] }
  set logscale y
  set format y "10^{%L}"
  set key top left
  if (int(ARG7) > 0) {
    plot "band" using 1:2:3 with filledcurves lc rgb "#c6dbef" title "VarLo to VarHi", \
         "var" using 1:2 with lines lw 1.5 lc rgb "#08519c" title "Var"
  } else {
    plot "var" using 1:2 with lines lw 1.5 lc rgb "#08519c" title "Var"
  }
} else {
  set key off
  set xrange [0:1]; set yrange [0:1]; set format x ""; set format y ""
  set label 1 "no positive variance to plot" at graph 0.5, 0.5 center
  plot -1 notitle
}
unset multiplot
unset output
