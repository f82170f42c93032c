#!/usr/bin/env bash
# Editor timings in the real window under Xvfb (autosave, undo, typing, opening, row actions),
# scrolling, the frames after a pause, fill-down and the print panel, and what a crew does besides
# typing (modes, the formula bar, panels, the list, exports and imports), driven through the
# end-to-end harness; see bench/editor_window.mjs, bench/editor_scenes.mjs and
# bench/editor_crew.mjs for each figure.
#   bash bench/editor.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
if [ ! -x "$build/kalvora" ] || ! command -v WebKitWebDriver >/dev/null; then
  echo "editor: $build/kalvora or WebKitWebDriver is missing; skipped"
  exit 0
fi
VORNEX_E2E_FILES="$here/editor_window.mjs $here/editor_large.mjs $here/editor_scenes.mjs $here/editor_crew.mjs" bash "$here/../tests/e2e/run" "$build" 2>&1 |
  sed -n 's/^# bench /editor /p; /^not ok/p'
