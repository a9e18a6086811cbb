#!/usr/bin/env bash
# check-websocket-link.sh: the browser side of the connection piece in a real browser. Builds the
# pages of tests/platform/net/web/ with em++ (WebSocketLink and the factory only, no other library),
# serves them from a loopback WebSocket echo server (ws_echo_server.py beside them) and opens them
# in headless Chromium; prints each page's report and exits 1 unless every step passed.
#   - WebSocketLinkCheck against the echo server: messages, the owner's ping, closes, refusals.
#   - with --server BIN, WebSocketServiceCheck against that fourinarow-server's /v1/realtime/ws and
#     /v1/chat/ws (started on free loopback ports with a temporary database, a ticket from its login).
# Needs emscripten, chromium, python3 and curl; touches nothing but loopback and a temporary folder.
#
#   scripts/check-websocket-link.sh
#   scripts/check-websocket-link.sh --server build/bin/fourinarow-server
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
web="$root/tests/platform/net/web"
server_bin=""
if [ "${1:-}" = "--server" ]; then
  server_bin=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
fi
work=$(mktemp -d)
pids=()
cleanup() {
  # NOTE: each browser runs in a process group of its own, so its renderer processes go with it.
  for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Polls for FILE every 0.1 s for at most SECONDS seconds.
wait_for_file() {
  local file=$1 seconds=$2 i
  for ((i = 0; i < seconds * 10; i++)); do
    [ -e "$file" ] && return 0
    sleep 0.1
  done
  return 1
}

build_page() {
  em++ -std=c++20 -O1 -Wall -Wextra -Wno-unused-parameter -Werror -I "$root/game" \
    "$web/$1.cpp" "$root/game/platform/net/WebSocketLink.cpp" "$root/game/platform/net/LinkFactory.cpp" \
    -lwebsocket.js -sMINIFY_HTML=0 -o "$work/page/$2.html"
}

# Opens URL in a headless browser and prints the report the page posts as NAME.
run_page() {
  local url=$1 name=$2
  setsid chromium --headless=new --no-sandbox --disable-gpu --no-first-run --no-default-browser-check \
    --disable-background-networking --disable-component-update --disable-sync --disable-extensions \
    --user-data-dir="$work/profile-$name" "$url" >"$work/browser-$name.log" 2>&1 &
  pids+=($!)
  if ! wait_for_file "$work/reports/$name" 60; then
    echo "check-websocket-link.sh: no report from the $name page within 60 s" >&2
    tail -20 "$work/browser-$name.log" >&2
    return 1
  fi
  cat "$work/reports/$name"
  grep -q '^DONE ok' "$work/reports/$name"
}

mkdir -p "$work/page" "$work/reports"
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
build_page WebSocketLinkCheck echo
[ -z "$server_bin" ] || build_page WebSocketServiceCheck service

python3 "$web/ws_echo_server.py" "$work/page" "$work/reports" "$work/port" 2>"$work/echo.log" &
pids+=($!)
wait_for_file "$work/port" 10 || { echo "check-websocket-link.sh: the echo server did not start" >&2; cat "$work/echo.log" >&2; exit 1; }
port=$(cat "$work/port")

status=0
echo "--- WebSocketLinkCheck against the echo server"
run_page "http://127.0.0.1:$port/echo.html" echo || status=1

if [ -n "$server_bin" ]; then
  "$server_bin" --http 127.0.0.1:0 --realtime 127.0.0.1:0 --chat 127.0.0.1:0 --title-id FOURINAROW --db "$work/server.db" \
    --log-level warning >"$work/server.out" 2>"$work/server.log" &
  pids+=($!)
  for _ in $(seq 100); do
    grep -q "listening on" "$work/server.out" 2>/dev/null && break
    sleep 0.1
  done
  server_port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/server.out")
  [ -n "$server_port" ] || { echo "check-websocket-link.sh: the server did not start" >&2; cat "$work/server.log" >&2; exit 1; }
  ticket=$(curl -s -X POST -H 'Content-Type: application/json' \
    -d '{"titleId":"FOURINAROW","customId":"web-link-check"}' "http://127.0.0.1:$server_port/v1/login/custom-id" |
    python3 -c 'import json, sys; print(json.load(sys.stdin).get("sessionTicket", ""))')
  [ -n "$ticket" ] || { echo "check-websocket-link.sh: no ticket from the server's login" >&2; exit 1; }
  echo "--- WebSocketServiceCheck against $(basename "$server_bin") on port $server_port"
  query="server=http%3A%2F%2F127.0.0.1%3A$server_port&ticket=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$ticket")"
  run_page "http://127.0.0.1:$port/service.html?$query" service || status=1
fi
exit $status
