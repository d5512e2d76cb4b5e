#!/usr/bin/env bash
# The README's `cmake --workflow --preset example` writes nothing into the
# source tree: in a fresh copy of the tree (without build/), made read-only
# but for an empty build/, the example workflow runs twice (the second run
# replaces the first one's files), and afterwards no file or folder outside
# build/ is new, gone, or has another size, mode or time stamp.  Root
# ignores file modes, so as root the workflow runs as the user nobody.
set -euo pipefail
cd "$(dirname "$0")/../.."

work=$(mktemp -d)
cleanup() {
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
tree=$work/tree
mkdir "$tree" "$work/home"
tar --exclude=./build --exclude=./.git -cf - . | tar -C "$tree" -xf -
mkdir "$tree/build"

as_user=()
if [ "$(id -u)" = 0 ]; then
  chown nobody: "$tree/build" "$work/home"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
cd "$tree"
find . -path ./build -prune -o -exec chmod a-w {} +
stamps() {
  find . -path ./build -prune -o -printf '%p %y %m %s %T@ %C@\n' | LC_ALL=C sort
}
stamps > "$work/before"

for round in 1 2; do
  if ! "${as_user[@]}" env HOME="$work/home" cmake --workflow --preset example > "$work/out" 2>&1; then
    echo "example workflow (run $round) failed:"
    tail -n 40 "$work/out"
    exit 1
  fi
done
grep -q 'equals the committed examples/core7.res' "$work/out" || {
  echo "the example workflow did not compare its result:"
  tail -n 40 "$work/out"
  exit 1
}
cmp build/release/example/examples/core7.res examples/core7.res

stamps > "$work/after"
if ! diff "$work/before" "$work/after"; then
  echo "the example workflow changed the source tree (< before, > after)"
  exit 1
fi
echo "example workflow: result in build/release/example, source tree unchanged ($(wc -l < "$work/before") entries)"
