#!/usr/bin/env bash
# Memory of the editor's undo history: 50 steps of a 2,000-line estimate, whole copies of each
# state against copies that share unchanged lines, measured in one run (see undo_history.mjs).
#   bash bench/undo_history.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
node --expose-gc "$here/undo_history.mjs"
