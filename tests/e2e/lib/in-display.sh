#!/usr/bin/env bash
# Inside the test display: starts WebKitWebDriver on a free port, runs the tests, stops it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
free_port() { node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'; }
port=$(free_port)
# The program reaches the proposal service at a stand-in that proposal.test.mjs serves on this
# port; the driver passes its environment on to the program.
export VORNEX_E2E_SITE_PORT=$(free_port)
export KALVORA_SITE_URL="http://127.0.0.1:$VORNEX_E2E_SITE_PORT/" KALVORA_PROPOSAL_TICKET="e2e-ticket"
export VORNEX_DRIVER_LOG="$VORNEX_E2E_TMP/driver.log"
# The program starts in the driver's folder, so what it writes beside itself (the print panel's
# "Print to File" output.pdf) lands in the temporary folder, never in the work tree.
(cd "$VORNEX_E2E_TMP" && exec WebKitWebDriver --port="$port") >"$VORNEX_DRIVER_LOG" 2>&1 &
driver=$!
# The programs the driver starts are its children: the tests end any that outlive their session.
export VORNEX_DRIVER_PID=$driver
trap 'kill "$driver" 2>/dev/null; wait "$driver" 2>/dev/null || true' EXIT
export VORNEX_DRIVER_URL="http://127.0.0.1:$port"
for _ in $(seq 100); do
  if node -e 'fetch(process.env.VORNEX_DRIVER_URL + "/status").then(r => process.exit(r.ok ? 0 : 1), () => process.exit(1))'; then
    break
  fi
  sleep 0.1
done
cd "$here"
status=0
node --test --test-concurrency=1 --test-timeout="${VORNEX_E2E_TIMEOUT_MS:-300000}" ${VORNEX_E2E_FILES:-./*.test.mjs} || status=$?
if [ "$status" != 0 ]; then
  echo "--- driver and program output ---"
  tail -n 60 "$VORNEX_DRIVER_LOG" || true
fi
exit "$status"
