#!/usr/bin/env bash
# Peak memory and wall time of whole runs at 10^6 and 10^7 pairs (about 20
# points a window, limits on), with 1 and 3 threads (KELVARON_THREADS), in
# interleaved rounds; optionally beside a second program (an older build).
#
#   bench/stream_figures.sh [-r ROUNDS] [-c CPUS] BUILD_DIR [OTHER_KELVARON]
#
# BUILD_DIR holds kelvaron and bench/bench_series (a build with benchmarks
# on).  CPUS, when given, pins every run with taskset -c CPUS.  The series
# and results go to BUILD_DIR/stream-data.  Prints, per case, the median
# wall time and the largest peak resident set (/usr/bin/time %M) of the
# rounds, and that peak in bytes a pair.
set -euo pipefail
rounds=5
cpus=
while getopts r:c: opt; do
  case $opt in
    r) rounds=$OPTARG ;;
    c) cpus=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: bench/stream_figures.sh [-r ROUNDS] [-c CPUS] BUILD_DIR [OTHER_KELVARON]" >&2; exit 2; }
build=$(cd "$1" && pwd)
other=${2:-}
data=$build/stream-data
mkdir -p "$data"
cd "$data"
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")
progs=("$build/kelvaron")
[ -n "$other" ] && progs+=("$other")
for n in 1000000 10000000; do
  [ -s "s$n.txt" ] || "$build/bench/bench_series" "$n" 7 "s$n.txt"
  printf '&cfg\n  tseg = 50,\n  fnin = '\''s%s.txt'\'',\n  alpha = 0.05,\n  fnout = '\''r%s.res'\'',\n  varconf = .true.\n/\n' \
    "$n" "$n" > "c$n.cfg"
done
printf '%-10s %-8s %-40s %10s %12s %8s\n' pairs threads program wall_s peak_KiB B/pair
for n in 1000000 10000000; do
  declare -A walls=() peaks=()
  for ((r = 0; r < rounds; ++r)); do
    for t in 1 3; do
      for p in "${progs[@]}"; do
        out=$(KELVARON_THREADS=$t /usr/bin/time -f '%e %M' "${pin[@]}" "$p" "c$n.cfg" 2>&1 >/dev/null | tail -n 1)
        walls[$t,$p]+="${out% *} "
        peak=${out#* }
        (( peak > ${peaks[$t,$p]:-0} )) && peaks[$t,$p]=$peak
      done
    done
  done
  for t in 1 3; do
    for p in "${progs[@]}"; do
      median=$(tr ' ' '\n' <<<"${walls[$t,$p]}" | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
      per=$(awk -v k="${peaks[$t,$p]}" -v n="$n" 'BEGIN { printf "%.1f", k * 1024 / n }')
      printf '%-10s %-8s %-40s %10s %12s %8s\n' "$n" "$t" "$(basename "$(dirname "$p")")/$(basename "$p")" \
        "$median" "${peaks[$t,$p]}" "$per"
    done
  done
  unset walls peaks
done
