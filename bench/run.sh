#!/usr/bin/env bash
# Whole-process timings of kelvaron against the I/O floor (io_floor.cpp).
#
#   bench/run.sh [-r REPEATS] [-R LARGE_REPEATS] [--small] [--quick] [--no-cliffs] [BUILD_DIR]
#   bench/run.sh --help
#
# BUILD_DIR (default build/bench) is configured and built when it holds no
# kelvaron or not every benchmark tool docs/performance.md runs (eform_sweep
# and window_timer included, though this script runs neither).  Synthetic series of 500,
# 5000 and 25000 pairs (bench/synthetic_series.h) are written to
# BUILD_DIR/bench-data and run with windows of about 20 and 200 points
# (tseg = 50 and 500 years at a mean step of 2.5 years), limits on and off,
# and the 25000 pairs with windows of about 12500 points, limits off.
# Then, unless --small, the records of real size, limits on: 10^6 pairs with
# about 20, 200 and 2000 points a window and 10^7 pairs with about 20 (their
# series take 22 and 216 MB, their results 76 and 760 MB while they run,
# removed after).  For every case the program, the floor and the raw floor
# (io_floor ... raw: fixed rows, no formatting) run in turn REPEATS times
# (default 21; LARGE_REPEATS, default 5, for the large cases; the order
# rotates every round); the floors write as many rows as the program.  A
# case the program refuses or stops is reported as not run.
#
# Columns: median wall time of the program, the floor and the raw floor;
# the medians of the per-round ratios program/floor and program/raw; the
# program's time per window net of its start-up (the median time of its run
# on a 3-pair series with no windows, which takes its turn in the same
# rounds); the peak resident set of the program and of the floor (wait4
# rusage of the child).  Last, the table of bench/floor.sh: the program
# against the one-process floor (process_floor.cpp), many runs inside each
# timing, in /dev/shm (its 10^6-pair case left out with --small).
#
# Last, the targets: the whole run against the static floor
# (static_floor.cpp: the series read into memory, as many bytes written as
# the result holds, nothing parsed or formatted, linked statically) at 500,
# 10^6 and 10^7 pairs (windows of about 20 points, limits on), with
# KELVARON_THREADS=3 and =1, in interleaved rounds (LARGE_REPEATS of them,
# 3 * REPEATS for 500 pairs, 20 runs a timing), the median of the per-round
# ratios; the peak resident set at 10^7 pairs; and bench/cliffs.sh (3
# rounds, 1 with --quick) for the wide windows, the windows of every size (whose peak is
# the memory of windows as long as the series) and the falling times.  Each
# target on a line of its own: its figure, its goal, PASS or FAIL (or "not
# run").  --quick: the targets alone, 3 rounds; --no-cliffs: without
# bench/cliffs.sh.  Pin the whole script (taskset -c) to time on given cores.
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: bench/run.sh [-r REPEATS] [-R LARGE_REPEATS] [--small] [--quick] [--no-cliffs] [BUILD_DIR]
       bench/run.sh -h | --help

Times kelvaron against the I/O floor on synthetic series of 500, 5000 and
25000 pairs (windows of about 20 and 200 points, limits on and off), then
of 10^6 pairs (20, 200 and 2000 points, limits on) and 10^7 pairs (20
points, limits on), and prints one table row per case, the time per window
and the start-up time; then the ratios to the one-process floor
(bench/floor.sh) for 25000 pairs (20 and 200 points), 500 and 10^6 pairs;
last, every target against the static floor and of bench/cliffs.sh, with
its figure and PASS or FAIL.

  -r REPEATS   rounds per case (a positive whole number; default 21)
  -R LARGE_REPEATS
               rounds per case of 10^6 pairs and more (default 5)
  --small      the cases up to 25000 pairs only (the targets of 10^6 and
               10^7 pairs not run)
  --quick      the targets alone, 3 rounds each (-R sets them)
  --no-cliffs  the targets without bench/cliffs.sh (wide windows, windows
               of every size, falling times)
  BUILD_DIR    build folder (default build/bench under the top folder);
               configured (Release, benchmarks on, no tests) and built
               when it lacks kelvaron or a benchmark tool
  -h, --help   show this text and exit

The series and the result files go to BUILD_DIR/bench-data.
USAGE
}

repeats=21
large=1
large_repeats=5
large_repeats_given=0
quick=0
cliffs=1
build=
while (($# > 0)); do
  case $1 in
    -h | --help)
      usage
      exit 0
      ;;
    -r | -R)
      if (($# < 2)); then
        echo "bench/run.sh: $1 needs a number of rounds" >&2
        exit 2
      fi
      if [[ $1 == -r ]]; then repeats=$2; else large_repeats=$2; large_repeats_given=1; fi
      shift 2
      ;;
    --small)
      large=0
      shift
      ;;
    --quick)
      quick=1
      shift
      ;;
    --no-cliffs)
      cliffs=0
      shift
      ;;
    --)
      shift
      break
      ;;
    -*)
      echo "bench/run.sh: unknown option '$1' (see bench/run.sh --help)" >&2
      exit 2
      ;;
    *)
      break
      ;;
  esac
done
if (($# > 0)); then
  build=$1
  shift
fi
if (($# > 0)); then
  echo "bench/run.sh: one build folder at most, not also '$1' (see bench/run.sh --help)" >&2
  exit 2
fi
for value in "$repeats" "$large_repeats"; do
  if [[ ! $value =~ ^[0-9]+$ ]] || ((10#$value == 0)); then
    echo "bench/run.sh: -r and -R want a positive whole number of rounds, not '$value'" >&2
    exit 2
  fi
done
repeats=$((10#$repeats))
large_repeats=$((10#$large_repeats))
((quick && !large_repeats_given)) && large_repeats=3
root=$(cd "$(dirname "$0")/.." && pwd)
build=${build:-$root/build/bench}
[[ $build == /* ]] || build=$PWD/$build

tools=(bench_series io_floor process_floor proc_time eform_sweep window_timer static_floor)
missing=0
[[ -x $build/kelvaron ]] || missing=1
for tool in "${tools[@]}"; do
  [[ -x $build/bench/$tool ]] || missing=1
done
if ((missing)); then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVARON_BENCH=ON -DKELVARON_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 --target kelvaron "${tools[@]}" >/dev/null
fi
prog=$build/kelvaron
floor=$build/bench/io_floor
timer=$build/bench/proc_time
data=$build/bench-data
mkdir -p "$data"
cd "$data"

declare -A median_ms windows
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

write_cfg() {  # name series tseg varconf
  printf '&cfg\n  tseg = %s,\n  fnin = '\''%s'\'',\n  alpha = 0.05,\n  fnout = '\''%s.res'\'',\n  varconf = %s\n/\n' \
    "$3" "$2" "$1" "$4" >"$1.cfg"
}

printf '# three pairs\n1.0 3.1\n2.0 3.2\n3.0 3.3\n' >tiny.txt
write_cfg tiny tiny.txt 0.5 .true.
sizes=(500 5000 25000)
((large)) && sizes+=(1000000 10000000)
for n in "${sizes[@]}"; do
  [[ -s s$n.txt ]] || "$build/bench/bench_series" "$n" 7 "s$n.txt"
done

# Warm the page cache and the dynamic loader's files first.
for ((r = 0; r < 3; ++r)); do "$prog" tiny.cfg 2>/dev/null; "$floor" s25000.txt warm.res 100 1; done

header() {
printf '%-8s %5s %6s %8s %9s %9s %9s %6s %6s %9s %8s %9s\n' \
  pairs pts/w limits windows prog_ms floor_ms raw_ms ratio r_raw us/window prog_MiB floor_MiB
}

# One case: bench_case PAIRS POINTS_PER_WINDOW on|off ROUNDS.
bench_case() {
  local n=$1 w=$2 lim=$3 rounds=$4
  local name=c${n}_${w}_$lim varconf=.true. flag=1
  [[ $lim == off ]] && varconf=.false. flag=0
  write_cfg "$name" "s$n.txt" "$(awk -v w="$w" 'BEGIN { print w * 2.5 }')" "$varconf"
  if ! "$prog" "$name.cfg" >"$name.msg" 2>&1; then
    # A refusal or a stop: say so and go on with the other cases.
    printf '%-8d %5d %6s  not run: %s\n' "$n" "$w" "$lim" "$(grep -m 1 '[^ ]' "$name.msg" | sed 's/^ *//')"
    return
  fi
  local rows
  rows=$(grep -vc '^[#sp]' "$name.res" || true)
  : >"$name.prog"
  : >"$name.floor"
  : >"$name.raw"
  : >"$name.startup"
  for ((r = 0; r < rounds; ++r)); do
    for ((i = 0; i < 4; ++i)); do
      case $(((r + i) % 4)) in
        0) "$timer" "$prog" "$name.cfg" >>"$name.prog" 2>/dev/null ;;
        1) "$timer" "$floor" "s$n.txt" "$name.floor.res" "$rows" "$flag" >>"$name.floor" ;;
        2) "$timer" "$floor" "s$n.txt" "$name.raw.res" "$rows" "$flag" raw >>"$name.raw" ;;
        3) "$timer" "$prog" tiny.cfg >>"$name.startup" 2>/dev/null ;;
      esac
    done
  done
  if awk '$3 != 0 { bad = 1 } END { exit !bad }' "$name.prog" "$name.floor" "$name.raw"; then
    echo "$name: a run failed" >&2
    exit 1
  fi
  # The result files of the large cases take gigabytes; the rows are counted.
  ((n > 25000)) && rm -f "$name.res" "$name.floor.res" "$name.raw.res"
  local t_prog t_floor t_raw startup ratio ratio_raw rss_prog rss_floor
  t_prog=$(cut -d' ' -f1 "$name.prog" | median)
  t_floor=$(cut -d' ' -f1 "$name.floor" | median)
  t_raw=$(cut -d' ' -f1 "$name.raw" | median)
  startup=$(cut -d' ' -f1 "$name.startup" | median)
  ratio=$(paste -d' ' "$name.prog" "$name.floor" | awk '{ print $1 / $4 }' | median)
  ratio_raw=$(paste -d' ' "$name.prog" "$name.raw" | awk '{ print $1 / $4 }' | median)
  rss_prog=$(cut -d' ' -f2 "$name.prog" | sort -g | tail -1)
  rss_floor=$(cut -d' ' -f2 "$name.floor" | sort -g | tail -1)
  median_ms[$name]=$(awk -v t="$t_prog" 'BEGIN { print t * 1e3 }')
  windows[$name]=$rows
  awk -v n="$n" -v w="$w" -v lim="$lim" -v rows="$rows" -v tp="$t_prog" -v tf="$t_floor" -v tr="$t_raw" \
    -v ratio="$ratio" -v rr="$ratio_raw" -v t0="$startup" -v rp="$rss_prog" -v rf="$rss_floor" 'BEGIN {
      per = rows > 0 ? (tp - t0) / rows * 1e6 : 0
      printf "%-8d %5d %6s %8d %9.2f %9.2f %9.2f %6.3f %6.3f %9.3f %8.2f %9.2f\n",
        n, w, lim, rows, tp * 1e3, tf * 1e3, tr * 1e3, ratio, rr, per, rp / 1024, rf / 1024 }'
}

legacy_tables() {
header
for n in 500 5000 25000; do
  for w in 20 200; do
    for lim in on off; do
      bench_case "$n" "$w" "$lim" "$repeats"
    done
  done
done
# The widest windows of the series of 25000 pairs, limits off: a target
# below sets them against the 20-point windows.
bench_case 25000 12500 off "$repeats"
if ((large)); then
  # Records of real size, limits on: about 20 points a window up to 10^7
  # pairs, and 200 and 2000 points at 10^6.
  bench_case 1000000 20 on "$large_repeats"
  bench_case 1000000 200 on "$large_repeats"
  bench_case 1000000 2000 on "$large_repeats"
  bench_case 10000000 20 on "$large_repeats"
fi
# The start-up and the fixed costs of a run cancel in the differences.
echo "marginal time per window (difference of median times / difference of windows):"
for w in 20 200; do
  for lim in on off; do
    awk -v w="$w" -v lim="$lim" \
      -v t1="${median_ms[c500_${w}_$lim]}" -v t2="${median_ms[c5000_${w}_$lim]}" -v t3="${median_ms[c25000_${w}_$lim]}" \
      -v n1="${windows[c500_${w}_$lim]}" -v n2="${windows[c5000_${w}_$lim]}" -v n3="${windows[c25000_${w}_$lim]}" \
      'BEGIN { printf "  %3d points, limits %-3s  500 to 5000 pairs: %6.3f us   5000 to 25000 pairs: %6.3f us\n",
                      w, lim, (t2 - t1) / (n2 - n1) * 1e3, (t3 - t2) / (n3 - n2) * 1e3 }'
  done
done
if ((large)); then
  echo "time per window at size, limits on (difference of median times / difference of windows):"
  marginal() {  # label case_a case_b
    if [[ -n ${median_ms[$2]:-} && -n ${median_ms[$3]:-} ]]; then
      awk -v label="$1" -v t1="${median_ms[$2]}" -v t2="${median_ms[$3]}" -v n1="${windows[$2]}" -v n2="${windows[$3]}" \
        'BEGIN { printf "  %-40s %6.3f us\n", label, (t2 - t1) / (n2 - n1) * 1e3 }'
    fi
  }
  marginal "20 points, 25000 to 10^6 pairs" c25000_20_on c1000000_20_on
  marginal "20 points, 10^6 to 10^7 pairs" c1000000_20_on c10000000_20_on
  for name in c1000000_20_on c1000000_200_on c1000000_2000_on c10000000_20_on; do
    [[ -n ${median_ms[$name]:-} ]] || continue
    awk -v name="$name" -v t="${median_ms[$name]}" -v n="${windows[$name]}" \
      'BEGIN { printf "  %-40s %6.3f us\n", name " (whole run / windows)", t / n * 1e3 }'
  done
fi
# The targets of the constant-time window statistics: wide windows cost
# about what narrow ones do (whole runs, median times).
echo "wide against narrow windows (ratio of median whole-run times; target: at most 1.3):"
ratio_of() {  # label wide narrow
  if [[ -n ${median_ms[$2]:-} && -n ${median_ms[$3]:-} ]]; then
    awk -v label="$1" -v a="${median_ms[$2]}" -v b="${median_ms[$3]}" \
      'BEGIN { printf "  %-52s %6.3f\n", label, a / b }'
  fi
}
ratio_of "25000 pairs, 12500 / 20 points, limits off" c25000_12500_off c25000_20_off
((large)) && ratio_of "10^6 pairs, 2000 / 20 points, limits on" c1000000_2000_on c1000000_20_on
cat "$data"/*.startup | cut -d' ' -f1 | median |
  awk '{ printf "start-up (3 pairs, no windows), median of all rounds: %.2f ms\n", $1 * 1e3 }'
echo "one-process floor (bench/floor.sh: 9 rounds of 40 runs, 4 of the 10^6 pairs):"
floor_args=()
((large)) || floor_args+=(--small)
"$root/bench/floor.sh" "${floor_args[@]}" "$build"
}
((quick)) || legacy_tables

# The targets: the whole run against the static floor, with 3 threads and
# with 1, in interleaved rounds; RUNS runs a timing for the short ones.
static_floor=$build/bench/static_floor
declare -A figure
target_case() {  # name pairs rounds runs
  local name=$1 n=$2 rounds=$3 runs=$4
  write_cfg "$name" "s$n.txt" 50 .true.
  if ! KELVARON_THREADS=3 "$prog" "$name.cfg" >"$name.msg" 2>&1; then
    echo "$name: not run: $(grep -m 1 '[^ ]' "$name.msg" | sed 's/^ *//')"
    return
  fi
  local bytes
  bytes=$(stat -c %s "$name.res")
  : >"$name.t3"
  : >"$name.t1"
  : >"$name.static"
  for ((r = 0; r < rounds; ++r)); do
    for ((i = 0; i < 3; ++i)); do
      case $(((r + i) % 3)) in
        0) KELVARON_THREADS=3 "$timer" -n "$runs" "$prog" "$name.cfg" >>"$name.t3" 2>/dev/null ;;
        1) KELVARON_THREADS=1 "$timer" -n "$runs" "$prog" "$name.cfg" >>"$name.t1" 2>/dev/null ;;
        2) "$timer" -n "$runs" "$static_floor" "s$n.txt" "$name.static.res" "$bytes" >>"$name.static" ;;
      esac
    done
  done
  rm -f "$name.res" "$name.static.res"
  if awk '$3 != 0 { bad = 1 } END { exit !bad }' "$name.t3" "$name.t1" "$name.static"; then
    echo "$name: a run failed" >&2
    exit 1
  fi
  figure[${name}_t3]=$(paste -d' ' "$name.t3" "$name.static" | awk '{ print $1 / $4 }' | median)
  figure[${name}_t1]=$(paste -d' ' "$name.t1" "$name.static" | awk '{ print $1 / $4 }' | median)
  figure[${name}_rss]=$(cat "$name.t3" "$name.t1" | cut -d' ' -f2 | sort -g | tail -1)
  awk -v name="$name" -v a="$(cut -d' ' -f1 "$name.t3" | median)" -v b="$(cut -d' ' -f1 "$name.t1" | median)" \
    -v c="$(cut -d' ' -f1 "$name.static" | median)" -v rss="${figure[${name}_rss]}" -v rounds="$rounds" \
    'BEGIN { printf "  %-10s 3 threads %9.2f ms   1 thread %9.2f ms   static floor %8.2f ms   peak %7.1f MiB   (%d rounds)\n",
                    name, a * 1e3, b * 1e3, c * 1e3, rss / 1024, rounds }'
}
verdict() {  # label figure goal-text pass(0/1)
  printf '  %-62s %14s  %-18s %s\n' "$1" "$2" "$3" "$([[ $4 == 1 ]] && echo PASS || echo FAIL)"
}
not_run() { printf '  %-62s %14s  %-18s %s\n' "$1" - "$2" "not run"; }
ratio_target() {  # label key goal
  if [[ -n ${figure[$2]:-} ]]; then
    verdict "$1" "$(printf '%.3f x' "${figure[$2]}")" "<= $3 x" "$(awk -v a="${figure[$2]}" -v g="$3" 'BEGIN { print (a <= g) ? 1 : 0 }')"
  else
    not_run "$1" "<= $3 x"
  fi
}

echo "targets: whole runs (windows of about 20 points, limits on) against the static floor:"
target_case t500 500 $((3 * repeats)) 20
if ((large)); then
  target_case t1e6 1000000 "$large_repeats" 1
  target_case t1e7 10000000 "$large_repeats" 1
fi
cliff_log=$data/cliffs.log
: >"$cliff_log"
if ((cliffs && large)); then
  cliff_rounds=$((quick ? 1 : 3))
  echo "bench/cliffs.sh, $cliff_rounds round(s):"
  "$root/bench/cliffs.sh" -r "$cliff_rounds" "$build" | tee "$cliff_log" | sed 's/^/  /'
fi
cliff_seconds() { awk -v n="$1" '$1 == n && $3 == "windows" { print $4 }' "$cliff_log"; }
cliff_mib() { awk -v n="$1" '$1 == n && $3 == "windows" { print $6 }' "$cliff_log"; }

printf '\n  %-62s %14s  %-18s %s\n' target figure goal verdict
ratio_target "10^6 pairs, 3 threads / static floor" t1e6_t3 1.2
ratio_target "10^7 pairs, 3 threads / static floor" t1e7_t3 1.2
ratio_target "10^6 pairs, 1 thread / static floor" t1e6_t1 1.6
ratio_target "10^7 pairs, 1 thread / static floor" t1e7_t1 1.6
ratio_target "500 pairs, 3 threads / static floor" t500_t3 1.5
if [[ -n ${figure[t1e7_rss]:-} ]]; then
  awk -v kib="${figure[t1e7_rss]}" 'BEGIN { n = 1e7; limit = 12 * n + 8 * 1048576
    printf "  %-62s %14s  %-18s %s\n", "peak memory at 10^7 pairs (12 B/pair + 8 MiB)", sprintf("%.1f MiB", kib / 1024),
      sprintf("<= %.1f MiB", limit / 1048576), (kib * 1024 <= limit) ? "PASS" : "FAIL" }'
else
  not_run "peak memory at 10^7 pairs" "<= 122.4 MiB"
fi
if [[ -n $(cliff_mib every_size_1e6) ]]; then
  awk -v mib="$(cliff_mib every_size_1e6)" 'BEGIN { b = mib * 1048576 / 1e6
    printf "  %-62s %14s  %-18s %s\n", "peak memory, windows as long as the series (every size, 10^6)", sprintf("%.1f B/pair", b),
      "<= 40 B/pair", (b <= 40) ? "PASS" : "FAIL" }'
else
  not_run "peak memory, windows as long as the series (every size, 10^6)" "<= 40 B/pair"
fi
wide=$(awk '/^wide 10\^5 \/ 10\^4/ { print $NF }' "$cliff_log")
if [[ -n $wide ]]; then
  verdict "wide windows: 2x10^6 six-decimal pairs, 10^5 / 10^4 points" "$(printf '%.3f x' "$wide")" "<= 1.3 x" \
    "$(awk -v a="$wide" 'BEGIN { print (a <= 1.3) ? 1 : 0 }')"
else
  not_run "wide windows: 2x10^6 six-decimal pairs, 10^5 / 10^4 points" "<= 1.3 x"
fi
seconds_target() {  # label case goal
  local t
  t=$(cliff_seconds "$2")
  if [[ -n $t ]]; then
    verdict "$1" "$(printf '%.3f s' "$t")" "< $3 s" "$(awk -v a="$t" -v g="$3" 'BEGIN { print (a < g) ? 1 : 0 }')"
  else
    not_run "$1" "< $3 s"
  fi
}
seconds_target "windows of every size: 10^6 points, limits on" every_size_1e6 5
seconds_target "falling times: 2x10^5 points" falling_2e5 0.5
