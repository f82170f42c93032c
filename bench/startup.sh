#!/usr/bin/env bash
# Start-up time: from starting the process to the page's first paint, under Xvfb, median of
# several starts of each kind, taken in turn in one run: a bare WebKitGTK page with the same
# first-paint probe (bench/bare), a later start (database present) and a first start (no
# database). Aims: a later start under 600 ms and at most 1.2 times the bare page, for both
# kinds of start. Then the median time of each step of the program's starts (its start-up marks).
#   bash bench/startup.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-9}
if [ ! -x "$build/kalvora" ]; then
  echo "startup: $build/kalvora is not built; skipped"
  exit 0
fi
bare="$build/bench/bare_webview"
[ -x "$bare" ] || bare=""
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/runtime" && chmod 700 "$tmp/runtime"
export HOME="$tmp" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
export XDG_RUNTIME_DIR="$tmp/runtime" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 VORNEX_ALERT_CHILD=1
unset DISPLAY WAYLAND_DISPLAY

# One line per start: its kind and the milliseconds to the first paint.
cat >"$tmp/starts.sh" <<'INNER'
set -u
program=$1 bare=$2 runs=$3 tmp=$4
paint() { sed -n 's/^first paint after \([0-9.]*\) ms$/\1/p'; }
start() { VORNEX_STARTUP_STEPS=1 VORNEX_STARTUP_PROBE=$(date +%s%N) timeout 60 "$@" 2>>"$tmp/steps.$kind" | paint; }
# A first start leaves the database that the later starts find.
kind=none XDG_DATA_HOME="$tmp/kept" start "$program" >/dev/null
for i in $(seq "$runs"); do
  [ -n "$bare" ] && echo "bare $(kind=bare start "$bare")"
  echo "later $(kind=later XDG_DATA_HOME="$tmp/kept" start "$program")"
  rm -rf "$tmp/fresh"
  echo "first $(kind=first XDG_DATA_HOME="$tmp/fresh" start "$program")"
done
INNER
dbus-run-session -- xvfb-run -a -s "-screen 0 1400x900x24" \
  bash "$tmp/starts.sh" "$build/kalvora" "$bare" "$runs" "$tmp" 2>/dev/null >"$tmp/times"

awk '
  NF == 2 && $2 ~ /^[0-9.]+$/ { t[$1] = t[$1] " " $2 }
  function median(list,   n, v, i, j, x) {
    n = split(list, v, " ")
    for (i = 2; i <= n; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
    return n == 0 ? -1 : (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2)
  }
  function count(list,   v) { return split(list, v, " ") }
  END {
    later = median(t["later"]); first = median(t["first"]); bare = median(t["bare"])
    if (later < 0) { print "startup: no start reached the first paint"; exit 1 }
    printf "startup to first paint, later start (database present): median %.1f ms over %d starts; aim under 600 ms\n", later, count(t["later"])
    printf "startup to first paint, first start (no database): median %.1f ms over %d starts\n", first, count(t["first"])
    if (bare > 0) {
      printf "bare WebKitGTK page with the same probe: median %.1f ms over %d starts\n", bare, count(t["bare"])
      printf "ratio to the bare page: later start %.2f (aim at most 1.2), first start %.2f\n", later / bare, first / bare
    } else print "bare WebKitGTK page: bench/bare_webview is not built; no ratio"
  }' "$tmp/times"

# "startup: STEP after N ms" lines of each start, in the order of their first appearance.
for kind in later first; do
  [ -f "$tmp/steps.$kind" ] || continue
  echo "steps of a $kind start (median ms from process start):"
  awk '
    /^startup: .* after [0-9.]+ ms$/ {
      step = $0; sub(/^startup: /, "", step); sub(/ after [0-9.]+ ms$/, "", step)
      ms = $(NF - 1)
      if (!(step in t)) order[++n] = step
      t[step] = t[step] " " ms
    }
    function median(list,   c, v, i, j, x) {
      c = split(list, v, " ")
      for (i = 2; i <= c; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] + 0 > x + 0; j--) v[j + 1] = v[j]; v[j + 1] = x }
      return c % 2 ? v[(c + 1) / 2] : (v[c / 2] + v[c / 2 + 1]) / 2
    }
    END { for (i = 1; i <= n; i++) printf "  %-40s %7.1f\n", order[i], median(t[order[i]]) }' "$tmp/steps.$kind"
done
