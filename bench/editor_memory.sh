#!/usr/bin/env bash
# The web process's memory over 5,000 edits in one window (see bench/editor_memory.mjs), then over
# a working day of typing, zooming, scrolling, finding, printing and opening estimates of 2,000
# and 20,000 lines (see bench/editor_day.mjs).
#   bash bench/editor_memory.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
if [ ! -x "$build/kalvora" ] || ! command -v WebKitWebDriver >/dev/null; then
  echo "editor memory: $build/kalvora or WebKitWebDriver is missing; skipped"
  exit 0
fi
# 5,000 edits, or the day, take longer than one end-to-end test file may. JSC_logGC makes the
# page's JavaScript engine log each collection (to the driver's log the bench reads); it changes
# nothing else.
JSC_logGC=1 VORNEX_E2E_TIMEOUT_MS=2400000 VORNEX_E2E_FILES="$here/editor_memory.mjs $here/editor_day.mjs" bash "$here/../tests/e2e/run" "$build" 2>&1 |
  sed -n 's/^# bench /editor memory /p; /^not ok/p'
