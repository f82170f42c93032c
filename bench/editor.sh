#!/usr/bin/env bash
# Editor timings in the real window under Xvfb (autosave, undo, typing, opening, row actions),
# scrolling, the frames after a pause, fill-down and the print panel, driven through the
# end-to-end harness; see bench/editor_window.mjs and bench/editor_scenes.mjs for each figure.
#   bash bench/editor.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
if [ ! -x "$build/kalvora" ] || ! command -v WebKitWebDriver >/dev/null; then
  echo "editor: $build/kalvora or WebKitWebDriver is missing; skipped"
  exit 0
fi
VORNEX_E2E_FILES="$here/editor_window.mjs $here/editor_large.mjs $here/editor_scenes.mjs" bash "$here/../tests/e2e/run" "$build" 2>&1 |
  sed -n 's/^# bench /editor /p; /^not ok/p'
