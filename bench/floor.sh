#!/usr/bin/env bash
# The program against the one-process floor (process_floor.cpp), both run as
# whole processes, many runs of each inside one timing, in a memory-backed
# folder (single runs of a few milliseconds and disk write-back are noise).
#
#   bench/floor.sh [-r ROUNDS] [-n RUNS] [-p PROGRAM] [--small] [BUILD_DIR]
#
# Each round times RUNS runs of the program, then RUNS of the floor (the
# order alternates between rounds); the ratio of a round is program/floor.
# Printed per case: the median times per run and the minimum, median and
# maximum of the round ratios.  Defaults: 9 rounds of 40 runs; BUILD_DIR
# build/bench (configured and built when the tools are missing); PROGRAM
# the build's kelvaron (another build of it, say linked otherwise); --small
# leaves out the 10^6 pairs.
set -euo pipefail

usage() { sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; }
rounds=9
runs=40
prog=
small=0
while [[ $# -gt 0 ]]; do
  case $1 in
    -h | --help) usage; exit 0 ;;
    -r) rounds=$2; shift 2 ;;
    -n) runs=$2; shift 2 ;;
    -p) prog=$2; shift 2 ;;
    --small) small=1; shift ;;
    -*) echo "floor.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) break ;;
  esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
[[ $build == /* ]] || build=$PWD/$build
if [[ ! -x $build/kelvaron || ! -x $build/bench/process_floor || ! -x $build/bench/proc_time ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVARON_BENCH=ON -DKELVARON_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 --target kelvaron bench_series process_floor proc_time >/dev/null
fi
prog=${prog:-$build/kelvaron}
[[ $prog == /* ]] || prog=$PWD/$prog
floor=$build/bench/process_floor
timer=$build/bench/proc_time
shm=/dev/shm
[[ -d $shm && -w $shm ]] || shm=${TMPDIR:-/tmp}
data=$(mktemp -d "$shm/kelvaron-floor.XXXXXX")
trap 'rm -rf "$data"' EXIT
cd "$data"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# pairs, points a window; a pair count the program refuses is skipped.
cases=("25000 20" "25000 200" "500 20")
((small)) || cases+=("1000000 20")
printf '%-8s %5s %8s %9s %10s %7s %7s %7s\n' pairs pts/w windows prog_ms floor_ms r_min r_med r_max
for c in "${cases[@]}"; do
  read -r n w <<<"$c"
  [[ -s s$n.txt ]] || "$build/bench/bench_series" "$n" 7 "s$n.txt"
  name=c${n}_$w
  printf '&cfg\n  tseg = %s,\n  fnin = '\''s%s.txt'\'',\n  alpha = 0.05,\n  fnout = '\''%s.res'\'',\n  varconf = .true.\n/\n' \
    "$(awk -v w="$w" 'BEGIN { print w * 2.5 }')" "$n" "$name" >"$name.cfg"
  if ! "$prog" "$name.cfg" >/dev/null 2>&1; then
    printf '%-8s %5s  (refused by the program: skipped)\n' "$n" "$w"
    continue
  fi
  rows=$(grep -vc '^[#sp]' "$name.res" || true)
  k=$runs
  [[ $n -ge 1000000 ]] && k=$(((runs + 9) / 10))
  : >"$name.prog"
  : >"$name.floor"
  for ((r = 0; r < rounds; ++r)); do
    if ((r % 2 == 0)); then
      "$timer" -n "$k" "$prog" "$name.cfg" >>"$name.prog"
      "$timer" -n "$k" "$floor" "s$n.txt" "$name.floor.res" "$rows" 1 >>"$name.floor"
    else
      "$timer" -n "$k" "$floor" "s$n.txt" "$name.floor.res" "$rows" 1 >>"$name.floor"
      "$timer" -n "$k" "$prog" "$name.cfg" >>"$name.prog"
    fi
  done
  if awk '$3 != 0 { bad = 1 } END { exit !bad }' "$name.prog" "$name.floor"; then
    echo "$name: a run failed" >&2
    exit 1
  fi
  paste -d' ' "$name.prog" "$name.floor" | awk '{ print $1 / $4 }' >"$name.ratio"
  t_prog=$(cut -d' ' -f1 "$name.prog" | median)
  t_floor=$(cut -d' ' -f1 "$name.floor" | median)
  r_min=$(sort -g "$name.ratio" | head -1)
  r_max=$(sort -g "$name.ratio" | tail -1)
  r_med=$(median <"$name.ratio")
  awk -v n="$n" -v w="$w" -v rows="$rows" -v tp="$t_prog" -v tf="$t_floor" -v a="$r_min" -v b="$r_med" -v c="$r_max" \
    'BEGIN { printf "%-8d %5d %8d %9.3f %10.3f %7.3f %7.3f %7.3f\n", n, w, rows, tp * 1e3, tf * 1e3, a, b, c }'
done
