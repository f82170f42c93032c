#!/usr/bin/env bash
# Runs window benches on two builds in one session, one after the other, each figure of the first
# followed by the same figure of the second: the before and after of a change.
#   bash bench/compare.sh BEFORE_BUILD AFTER_BUILD [bench/editor.sh ...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
before=$1 after=$2
shift 2
scripts=("$@")
[ ${#scripts[@]} -gt 0 ] || scripts=("$here/editor.sh")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for script in "${scripts[@]}"; do
  bash "$script" "$before" >"$tmp/before" 2>&1
  bash "$script" "$after" >"$tmp/after" 2>&1
  echo "== $(basename "$script"): $before, then $after"
  # Figures pair up by their name (the text before the first colon).
  awk -F': ' 'NR == FNR { if (!($1 in b)) { order[++n] = $1; b[$1] = $0 } else b[$1] = b[$1] "\n" $0; next }
    { seen = ($1 in a); a[$1] = seen ? a[$1] "\n" $0 : $0; if (!($1 in b)) { order[++n] = $1; b[$1] = "" } }
    END { for (i = 1; i <= n; i++) { k = order[i]; print "before " b[k]; print "after  " a[k] } }' "$tmp/before" "$tmp/after"
done
