#!/usr/bin/env bash
# The result files do not depend on the compiler or the optimisation level:
# the program built with g++ -O0, g++ -O2 and clang++ -O2 (all with
# -ffp-contract=off; the workflow presets repro-gcc-O0, repro-gcc-O2 and
# repro-clang-O2, in build/repro-*) runs on the shipped examples and on a
# generated set of series (repro_series, from tests/repro/repro_series.cpp:
# thousands of windows, NaN, Inf, negative, subnormal and huge values, one-
# and two-point windows, falling times, limits on and off, many alpha,
# windows whose limits need the accurate quantile), each with 1 and 4
# threads.  Every result file, console stream and exit status must be
# byte-identical across the six, and the examples must give their
# committed results.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
work=$repo/build/ci-repro
mkdir -p "$work"

builds=(gcc-O0 gcc-O2 clang-O2)
for b in "${builds[@]}"; do
  cmake --workflow --preset "repro-$b" > "$work/build-$b.log" 2>&1 || {
    tail -n 40 "$work/build-$b.log"
    exit 1
  }
done

rm -rf "$work/input" "$work/runs"
mkdir -p "$work/input/examples" "$work/runs"
"$repo/build/repro-gcc-O0/tests/repro/repro_series" "$work/input"
cp examples/*.cfg examples/*.txt "$work/input/examples/"

# Each build with one thread and with four (KELVARON_THREADS): the rows
# formatted side by side must be the bytes of the one-thread writing.
threads=(1 4)
for b in "${builds[@]}"; do
  for t in "${threads[@]}"; do
    run=$work/runs/$b-t$t
    cp -r "$work/input" "$run"
    (
      cd "$run"
      for cfg in *.cfg examples/*.cfg; do
        status=0
        KELVARON_THREADS=$t timeout 120 "$repo/build/repro-$b/kelvaron" "$cfg" > "$cfg.stdout" 2> "$cfg.stderr" ||
          status=$?
        echo "$status" > "$cfg.status"
      done
    )
  done
done

failed=0
for b in "${builds[@]}"; do
  for t in "${threads[@]}"; do
    [ "$b-t$t" = gcc-O0-t1 ] && continue
    if ! diff -r "$work/runs/gcc-O0-t1" "$work/runs/$b-t$t" > "$work/diff-$b-t$t.txt"; then
      echo "results of $b with $t threads differ from gcc-O0 with 1:"
      head -n 40 "$work/diff-$b-t$t.txt"
      failed=1
    fi
  done
done
for res in examples/*.res; do
  if ! cmp -s "$res" "$work/runs/gcc-O0-t1/$res"; then
    echo "$res differs from its committed result"
    failed=1
  fi
done

cd "$work/runs/gcc-O0-t1"
configs=$(ls *.cfg examples/*.cfg | wc -l)
results=$(ls *.res examples/*.res | wc -l)
rows=$(cat *.res examples/*.res | grep -vc '^#\|^set\|^plot' || true)
stops=$(grep -L '^0$' *.status | tr '\n' ' ')
echo "reproducibility: $results result files, $rows rows, runs ending with a stop: ${stops:-none}"
[ "$results" -eq "$configs" ] || { echo "$configs configurations but $results result files"; failed=1; }
[ -z "$stops" ] || { echo "unexpected stops: $stops"; failed=1; }
exit "$failed"
