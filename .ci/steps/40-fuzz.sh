#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang, AddressSanitizer (leak
# detection on) and UndefinedBehaviorSanitizer in a build folder of its own
# (the workflow preset "fuzz", build/fuzz), and runs each for about a minute
# on its corpus in build/fuzz/corpus: the named seeds of fuzz/corpus copied
# there, and whatever earlier runs in that folder added.  Any crash, failed
# property, sanitizer report, leak or input slower than 10 s fails the step;
# the input is kept in build/fuzz/artifacts and belongs, under a name that
# says what it shows, in the seed corpus and in a fuzz_regression_test once
# mended.  KELVARON_FUZZ_SECONDS sets the time per target.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
build=$repo/build/fuzz
targets=(config series number_format result_reader run window table critical_window extras)

cmake --workflow --preset fuzz > /dev/null

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
seconds=${KELVARON_FUZZ_SECONDS:-60}
rm -rf "$build/artifacts" "$build/logs"
mkdir -p "$build/artifacts" "$build/logs"

# The corpus grows in the build folder; the named seeds in the repository
# (fuzz/corpus/TARGET, one folder per target) are only read.
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t"
  if [ -d "fuzz/corpus/$t" ]; then
    cp fuzz/corpus/"$t"/* "$build/corpus/$t/"
  fi
done
fuzz() {
  local t=$1 time=$2
  "$build/fuzz/${t}_fuzzer" -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
    "$build/corpus/$t" > "$build/logs/$t.log" 2>&1
}
# The targets of one slot (joined by +) one after the other, sharing its
# time; each one's status in logs/TARGET.status.
slot() {
  local targets=(${1//+/ })
  local time=$(( seconds / ${#targets[@]} > 0 ? seconds / ${#targets[@]} : 1 ))
  for t in "${targets[@]}"; do
    local rc=0
    fuzz "$t" "$time" || rc=$?
    echo "$rc" > "$build/logs/$t.status"
  done
}

# Two slots at a time: CI has two cores.  The added statistics share the
# last slot with the critical windows, half the time each.
declare -A status
for pair in "config series" "number_format run" "result_reader window" "table critical_window+extras"; do
  pids=()
  for s in $pair; do
    slot "$s" &
    pids+=("$!")
  done
  for p in "${pids[@]}"; do wait "$p"; done
done
for t in "${targets[@]}"; do status[$t]=$(cat "$build/logs/$t.status" 2>/dev/null || echo 1); done

failed=0
for t in "${targets[@]}"; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log")
  echo "fuzz $t: status ${status[$t]}, ${runs:-?} inputs"
  if [ "${status[$t]}" -ne 0 ]; then
    failed=1
    grep -m1 -A30 -E 'ERROR|check failed|SUMMARY|Timeout|timeout' "$build/logs/$t.log" || tail -n 40 "$build/logs/$t.log"
  fi
done
if ls "$build/artifacts"/* > /dev/null 2>&1; then
  echo "inputs kept:"
  ls -l "$build/artifacts"
  failed=1
fi
exit "$failed"
