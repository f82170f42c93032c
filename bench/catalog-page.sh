#!/usr/bin/env bash
# The catalogue page in the real window (see catalog_page.bench.mjs), through the end-to-end harness.
#   bash bench/catalog-page.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
if [ ! -x "$build/kalvora" ]; then
  echo "catalog-page: $build/kalvora is not built; skipped"
  exit 0
fi
VORNEX_E2E_FILES="$here/catalog_page.bench.mjs" bash "$here/../tests/e2e/run" "$build" 2>/dev/null |
  sed -n 's/^# \(catalogue .*\|filter .*\)$/\1/p'
