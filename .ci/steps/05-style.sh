#!/usr/bin/env bash
# Formatting and spelling.
#
# clang-format (.clang-format) on two sets of lines, so that the code as it
# was written, before the style file, never fails the check:
#   - whole files listed in .ci/format-clean.txt, which are formatted and
#     stay so (a file joins the list once it is formatted);
#   - on a branch, the lines it changes against the merge base with main
#     (KELVARON_FORMAT_BASE names another base).  On main itself, as in CI's
#     fresh clone, the base is HEAD and there is nothing to compare.
# codespell on every tracked text file but the data (results, series,
# pictures, fuzz seeds), with the words it must not flag (names such as
# kInf, groff's \(bu) in .ci/codespell-ignore.txt.
set -euo pipefail
cd "$(dirname "$0")/../.."

failed=0

missing=()
listed=()
while read -r f; do
  [ -n "$f" ] || continue
  if [ -f "$f" ]; then listed+=("$f"); else missing+=("$f"); fi
done < .ci/format-clean.txt
if [ ${#missing[@]} -gt 0 ]; then
  echo "style: listed in .ci/format-clean.txt but gone (remove them there): ${missing[*]}"
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! clang-format-14 --dry-run -Werror "${listed[@]}" 2> "$log"; then
  head -n 40 "$log"
  echo "style: files of .ci/format-clean.txt are no longer formatted (clang-format-14 -i FILE)" >&2
  failed=1
fi
echo "clang-format: ${#listed[@]} files of .ci/format-clean.txt"

base=${KELVARON_FORMAT_BASE:-}
if [ -z "$base" ]; then
  for ref in origin/main main; do
    if git rev-parse -q --verify "$ref^{commit}" > /dev/null; then
      base=$(git merge-base HEAD "$ref" || true)
      break
    fi
  done
fi
if [ -n "$base" ]; then
  out=$(git clang-format-14 --diff --extensions h,cpp "$base" -- 2>&1 || true)
  case $out in
    *"diff --git"*)
      printf '%s\n' "$out" | head -n 60
      echo "style: lines changed since $(git rev-parse --short "$base") are not formatted (git clang-format-14 $(git rev-parse --short "$base"))" >&2
      failed=1 ;;
    *) echo "clang-format: the lines changed since $(git rev-parse --short "$base")" ;;
  esac
else
  echo "clang-format: no changes against a base to check"
fi

if ! git ls-files -z | grep -zv -E '\.(res|png)$|^examples/.*\.txt$|^fuzz/corpus/' |
    xargs -0 codespell -I .ci/codespell-ignore.txt --; then
  echo "style: codespell found words above (fix them, or add an intended word to .ci/codespell-ignore.txt)" >&2
  failed=1
else
  echo "codespell: no misspellings"
fi
exit "$failed"
