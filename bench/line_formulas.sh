#!/usr/bin/env bash
# Interface code under Node (Vitest benches in ui/bench): recalculating a chain of 10,000 formula
# lines (aim: under 20 ms), and the proposal page built from 20 and from 20,000 lines.
#   bash bench/line_formulas.sh [BUILD_DIR]   (the build folder is not used)
set -euo pipefail
ui=$(cd "$(dirname "$0")/../ui" && pwd)
if [ ! -d "$ui/node_modules" ]; then
  echo "line_formulas: ui/node_modules is missing (run scripts/install-deps); skipped"
  exit 0
fi
cd "$ui" && npx vitest bench --run --dir bench --environment node
