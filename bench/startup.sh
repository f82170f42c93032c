#!/usr/bin/env bash
# Start-up time: from starting the process to the page's first paint, under Xvfb in a fresh
# home, median of several starts. Aim: under 600 ms.
#   bash bench/startup.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-9}
if [ ! -x "$build/kalvora" ]; then
  echo "startup: $build/kalvora is not built; skipped"
  exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/runtime" && chmod 700 "$tmp/runtime"
export HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
export XDG_RUNTIME_DIR="$tmp/runtime" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 VORNEX_ALERT_CHILD=1
unset DISPLAY WAYLAND_DISPLAY

cat >"$tmp/starts.sh" <<'INNER'
set -u
for i in $(seq "$2"); do
  VORNEX_STARTUP_PROBE=$(date +%s%N) timeout 60 "$1" 2>/dev/null | sed -n 's/^first paint after \([0-9.]*\) ms$/\1/p'
done
INNER
dbus-run-session -- xvfb-run -a -s "-screen 0 1400x900x24" bash "$tmp/starts.sh" "$build/kalvora" "$runs" \
  2>/dev/null >"$tmp/times"
grep -E "^[0-9.]+$" "$tmp/times" | sort -n | awk -v runs="$runs" '
  { t[NR] = $1 }
  END {
    if (NR == 0) { print "startup: no start reached the first paint"; exit 1 }
    median = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
    printf "startup to first paint: median %.1f ms over %d starts (min %.1f, max %.1f)\n", median, NR, t[1], t[NR]
  }'
