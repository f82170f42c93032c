#!/usr/bin/env bash
# The page's command bridge: round trip of a call with a small reply and of one with a 1 MB
# reply, timed in the page, median and 99th percentile. Runs the program under Xvfb in a fresh
# home, driven by WebKitWebDriver.
#   bash bench/bridge.sh BUILD_DIR [SMALL_CALLS] [LARGE_CALLS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
small=${2:-3000}
large=${3:-200}
here=$(cd "$(dirname "$0")" && pwd)
e2e="$here/../tests/e2e"
if [ ! -x "$build/kalvora" ]; then
  echo "bridge: $build/kalvora is not built; skipped"
  exit 0
fi
if ! command -v WebKitWebDriver >/dev/null; then
  echo "bridge: WebKitWebDriver is not installed; skipped"
  exit 0
fi
if [ ! -d "$e2e/node_modules/selenium-webdriver" ]; then
  (cd "$e2e" && npm ci --no-audit --no-fund >/dev/null)
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/runtime" && chmod 700 "$tmp/runtime"
export HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
export XDG_RUNTIME_DIR="$tmp/runtime" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 VORNEX_ALERT_CHILD=1
unset DISPLAY WAYLAND_DISPLAY

cat >"$tmp/inside.sh" <<'INNER'
set -euo pipefail
port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
WebKitWebDriver --port="$port" >"$TMP_DIR/driver.log" 2>&1 &
driver=$!
trap 'kill "$driver" 2>/dev/null; wait "$driver" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  node -e 'fetch(process.argv[1]).then(r => process.exit(r.ok ? 0 : 1), () => process.exit(1))' "http://127.0.0.1:$port/status" && break
  sleep 0.1
done
node "$BENCH_DIR/bridge.mjs" "$BINARY" "http://127.0.0.1:$port" "$SMALL" "$LARGE"
INNER
TMP_DIR="$tmp" BENCH_DIR="$here" BINARY="$build/kalvora" SMALL="$small" LARGE="$large" \
  dbus-run-session -- xvfb-run -a -s "-screen 0 1400x900x24" bash "$tmp/inside.sh" 2>/dev/null
