#!/usr/bin/env bash
# Whole runs on the inputs whose windows once left the constant-time ways:
#
#   bench/cliffs.sh [-r ROUNDS] [-p PROGRAM] [--only CASE] [BUILD_DIR]
#
#   falling  2x10^5 points, every other time a step back, windows of about
#            10^5 points (half the windows' ends once found by fresh scans)
#   sizes    10^6 points, ends = 'all' and a tseg beyond the record, so the
#            windows take every size from 10^6 down to 1; limits on
#   wide     2x10^6 pairs with six-decimal values, windows of 10^4 and of
#            10^5 points, limits off, in interleaved rounds; the median of
#            the rounds' ratios of the two (target <= 1.3)
#
# Each case runs ROUNDS times (default 3) under proc_time; printed: the
# median wall time and the peak resident set.  PROGRAM: another build of
# kelvaron to time (an older one, say); CASE: one of the three.  BUILD_DIR (default
# build/bench) is configured and built when it lacks the program or
# proc_time; the series go to BUILD_DIR/bench-data.
set -euo pipefail

rounds=3
only=
prog=
while (($# > 0)); do
  case $1 in
    -h | --help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -r) rounds=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    -p) prog=$2; shift 2 ;;
    -*) echo "bench/cliffs.sh: unknown option '$1'" >&2; exit 2 ;;
    *) break ;;
  esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
[[ $build == /* ]] || build=$PWD/$build
if [[ ! -x $build/kelvaron || ! -x $build/bench/proc_time ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVARON_BENCH=ON -DKELVARON_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j4 --target kelvaron proc_time >/dev/null
fi
prog=${prog:-$build/kelvaron}
timer=$build/bench/proc_time
data=$build/bench-data
mkdir -p "$data"
cd "$data"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The series, made once (awk's own generator, seeded: the same every time).
[[ -s falling.txt ]] || awk 'BEGIN { srand(11); for (i = 0; i < 200000; ++i)
  printf "%.2f %.3f\n", 0.5 * i - (i % 2 ? 1.5 : 0), 3 + rand() }' >falling.txt
[[ -s sizes.txt ]] || awk 'BEGIN { srand(12); for (i = 0; i < 1000000; ++i)
  printf "%d %.3f\n", i, 3 + rand() }' >sizes.txt
[[ -s wide.txt ]] || awk 'BEGIN { srand(13); for (i = 0; i < 2000000; ++i)
  printf "%d %.6f\n", i, 3 + rand() }' >wide.txt

declare -A seconds
run_case() {  # name series tseg varconf [extra keys]
  local name=$1
  printf '&cfg\n  tseg = %s,\n  fnin = '\''%s'\'',\n  alpha = 0.05,\n  fnout = '\''%s.res'\'',\n  varconf = %s%s\n/\n' \
    "$3" "$2" "$name" "$4" "${5:-}" >"$name.cfg"
  : >"$name.time"
  for ((r = 0; r < rounds; ++r)); do "$timer" "$prog" "$name.cfg" >>"$name.time" 2>"$name.msg"; done
  if awk '$3 != 0 { bad = 1 } END { exit !bad }' "$name.time"; then
    printf '%-22s not run: %s\n' "$name" "$(grep -m 1 '[^ ]' "$name.msg" | sed 's/^ *//')"
    return
  fi
  local rows
  rows=$(grep -vc '^[#sp]' "$name.res" || true)
  rm -f "$name.res"
  seconds[$name]=$(cut -d' ' -f1 "$name.time" | median)
  awk -v name="$name" -v rows="$rows" -v t="${seconds[$name]}" -v rss="$(cut -d' ' -f2 "$name.time" | sort -g | tail -1)" \
    'BEGIN { printf "%-22s %8d windows %9.3f s %8.1f MiB\n", name, rows, t, rss / 1024 }'
}

want() { [[ -z $only || $only == "$1" ]]; }
want falling && run_case falling_2e5 falling.txt 50000 .false.
want sizes && run_case every_size_1e6 sizes.txt 2e6 .true. $',\n  ends = \'all\''
if want wide; then
  # Interleaved, one round of each in turn, so that the ratio of each round
  # sees the same load; the median of the rounds' ratios.
  declare -A windows
  all_rounds=$rounds
  rounds=1
  : >wide.ratios
  for ((w = 0; w < all_rounds; ++w)); do
    unset 'seconds[wide_2e6_w1e4]' 'seconds[wide_2e6_w1e5]'
    for tseg in 10000 100000; do
      name=wide_2e6_w1e$((${#tseg} - 1))
      run_case "$name" wide.txt "$tseg" .false. >"$name.line"
      windows[$name]=$(awk '{ print $2 }' "$name.line")
      cat "$name.time" >>"$name.all"
    done
    [[ -n ${seconds[wide_2e6_w1e4]:-} && -n ${seconds[wide_2e6_w1e5]:-} ]] || break
    awk -v a="${seconds[wide_2e6_w1e5]}" -v b="${seconds[wide_2e6_w1e4]}" 'BEGIN { print a / b }' >>wide.ratios
  done
  rounds=$all_rounds
  if [[ -s wide.ratios ]]; then
    for name in wide_2e6_w1e4 wide_2e6_w1e5; do
      awk -v name="$name" -v rows="${windows[$name]}" -v t="$(cut -d' ' -f1 "$name.all" | median)" \
        -v rss="$(cut -d' ' -f2 "$name.all" | sort -g | tail -1)" \
        'BEGIN { printf "%-22s %8d windows %9.3f s %8.1f MiB\n", name, rows, t, rss / 1024 }'
    done
    printf 'wide 10^5 / 10^4 points, median of %d interleaved rounds (target <= 1.3): %.3f\n' \
      "$(wc -l <wide.ratios)" "$(median <wide.ratios)"
  else
    cat wide_2e6_w1e4.line wide_2e6_w1e5.line  # the "not run" lines
  fi
  rm -f wide_2e6_w1e4.all wide_2e6_w1e5.all wide_2e6_w1e4.line wide_2e6_w1e5.line wide.ratios
fi
