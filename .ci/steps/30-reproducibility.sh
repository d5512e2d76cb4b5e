#!/usr/bin/env bash
# The result files do not depend on the compiler or the optimisation level:
# the program built with g++ -O0, g++ -O2 and clang++ -O2 (all with
# -ffp-contract=off) runs on the shipped examples and on a generated set of
# series (tests/repro/make_series.cpp: thousands of windows, NaN, Inf,
# negative, subnormal and huge values, one- and two-point windows, falling
# times, limits on and off, many alpha, a numerical stop).  Every result
# file, console stream and exit status must be byte-identical across the
# three, and the examples must give their committed results.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
work=$repo/build/ci-repro
mkdir -p "$work"

clangxx=$(command -v clang++-14 || command -v clang++)
builds=(gcc-O0 gcc-O2 clang-O2)
declare -A compiler=([gcc-O0]=g++ [gcc-O2]=g++ [clang-O2]=$clangxx)
declare -A level=([gcc-O0]=-O0 [gcc-O2]=-O2 [clang-O2]=-O2)
for b in "${builds[@]}"; do
  cmake -S . -B "$work/$b" -G Ninja -DCMAKE_BUILD_TYPE=None -DKELVARON_BUILD_TESTS=OFF \
    -DCMAKE_CXX_COMPILER="${compiler[$b]}" -DCMAKE_CXX_FLAGS="${level[$b]} -ffp-contract=off" > /dev/null
  cmake --build "$work/$b" --target kelvaron -j "$(nproc)"
done

g++ -std=c++20 -O2 -Wall -Wextra tests/repro/make_series.cpp -o "$work/make_series"
rm -rf "$work/input" "$work/runs"
mkdir -p "$work/input/examples" "$work/runs"
"$work/make_series" "$work/input"
cp examples/*.cfg examples/*.txt "$work/input/examples/"

for b in "${builds[@]}"; do
  run=$work/runs/$b
  cp -r "$work/input" "$run"
  (
    cd "$run"
    for cfg in *.cfg examples/*.cfg; do
      status=0
      timeout 120 "$work/$b/kelvaron" "$cfg" > "$cfg.stdout" 2> "$cfg.stderr" || status=$?
      echo "$status" > "$cfg.status"
    done
  )
done

failed=0
for b in gcc-O2 clang-O2; do
  if ! diff -r "$work/runs/gcc-O0" "$work/runs/$b" > "$work/diff-$b.txt"; then
    echo "results of $b differ from gcc-O0:"
    head -n 40 "$work/diff-$b.txt"
    failed=1
  fi
done
for res in examples/*.res; do
  if ! cmp -s "$res" "$work/runs/gcc-O0/$res"; then
    echo "$res differs from its committed result"
    failed=1
  fi
done

cd "$work/runs/gcc-O0"
configs=$(ls *.cfg examples/*.cfg | wc -l)
results=$(ls *.res examples/*.res | wc -l)
rows=$(cat *.res examples/*.res | grep -vc '^#\|^set\|^plot' || true)
stops=$(grep -L '^0$' *.status | tr '\n' ' ')
echo "reproducibility: $results result files, $rows rows, runs ending with a stop: ${stops:-none}"
[ "$results" -eq "$configs" ] || { echo "$configs configurations but $results result files"; failed=1; }
[ "$stops" = "stop.cfg.status " ] || { echo "unexpected stops: ${stops:-none}"; failed=1; }
exit "$failed"
