#!/usr/bin/env bash
# src/stats/limits_table.inc is the search's own output: bench/limits_table_gen
# (built in the test preset's folder, which the test workflow has made)
# writes it again, and the committed file must be the same, byte for byte.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build/test --target limits_table_gen > /dev/null
fresh=$(mktemp)
trap 'rm -f "$fresh"' EXIT
build/test/bench/limits_table_gen > "$fresh"
if ! cmp -s "$fresh" src/stats/limits_table.inc; then
  echo "src/stats/limits_table.inc differs from what bench/limits_table_gen writes:"
  diff "$fresh" src/stats/limits_table.inc | head -n 20
  exit 1
fi
echo "limits table: $(grep -c '^{' src/stats/limits_table.inc) rows, as the search gives them"
