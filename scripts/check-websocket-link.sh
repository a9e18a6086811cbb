#!/usr/bin/env bash
# check-websocket-link.sh: the browser side of the connection piece in a real browser. Builds
# tests/platform/net/web/WebSocketLinkCheck.cpp with em++ (WebSocketLink and the factory only, no
# other library), serves the page from a loopback WebSocket echo server (ws_echo_server.py beside
# it) and opens it in headless Chromium; prints the check's report and exits 1 unless every step
# passed. Needs emscripten, chromium and python3; touches nothing but loopback and a temporary folder.
#
#   scripts/check-websocket-link.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
web="$root/tests/platform/net/web"
work=$(mktemp -d)
server_pid=""
browser_pid=""
cleanup() {
  # NOTE: the browser runs in a process group of its own, so its renderer processes go with it.
  if [ -n "$browser_pid" ]; then kill -- "-$browser_pid" 2>/dev/null || true; wait "$browser_pid" 2>/dev/null || true; fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Polls `test -e FILE` every 0.1 s for at most SECONDS seconds.
wait_for_file() {
  local file=$1 seconds=$2 i
  for ((i = 0; i < seconds * 10; i++)); do
    [ -e "$file" ] && return 0
    sleep 0.1
  done
  return 1
}

mkdir -p "$work/page"
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
em++ -std=c++20 -O1 -Wall -Wextra -Wno-unused-parameter -Werror -I "$root/game" \
  "$web/WebSocketLinkCheck.cpp" "$root/game/platform/net/WebSocketLink.cpp" "$root/game/platform/net/LinkFactory.cpp" \
  -lwebsocket.js -sMINIFY_HTML=0 -o "$work/page/check.html"

python3 "$web/ws_echo_server.py" "$work/page" "$work/report" "$work/port" 2>"$work/server.log" &
server_pid=$!
wait_for_file "$work/port" 10 || { echo "check-websocket-link.sh: the echo server did not start" >&2; cat "$work/server.log" >&2; exit 1; }
port=$(cat "$work/port")

setsid chromium --headless=new --no-sandbox --disable-gpu --no-first-run --no-default-browser-check \
  --disable-background-networking --disable-component-update --disable-sync --disable-extensions \
  --user-data-dir="$work/profile" "http://127.0.0.1:$port/check.html" >"$work/browser.log" 2>&1 &
browser_pid=$!

if ! wait_for_file "$work/report" 60; then
  echo "check-websocket-link.sh: no report from the page within 60 s" >&2
  tail -20 "$work/browser.log" >&2
  exit 1
fi
cat "$work/report"
grep -q '^DONE ok' "$work/report"
