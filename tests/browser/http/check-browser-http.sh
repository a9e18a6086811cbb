#!/bin/sh
# check-browser-http.sh: builds BrowserHttpClientCheck with em++ (Debian's emscripten), serves it with
# server.js on a free loopback port, with a fourinarow-server on a temporary database behind its /v1/
# when BIN_DIR holds one, and runs it in headless Chromium; prints each check and exits 1 when one
# failed or no report came within the time-out.
#
#   tests/browser/http/check-browser-http.sh [OUT_DIR [BIN_DIR]]   # default build/browser-http-check build/bin
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out=${1:-$root/build/browser-http-check}
bin=${2:-$root/build/bin}
mkdir -p "$out/include"
ln -sfn /usr/include/nlohmann "$out/include/nlohmann"
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

em++ -std=c++20 -O1 -Wall -Wextra -Werror -sFETCH=1 -sFETCH_SUPPORT_INDEXEDDB=0 \
  -I "$root/game" -I "$out/include" \
  -I "$root" "$here/BrowserHttpClientCheck.cpp" \
  "$root/game/platform/http/HttpClient.cpp" "$root/game/platform/http/BrowserHttpClient.cpp" \
  "$root/game/platform/http/HttpBackend.cpp" "$root/game/platform/http/BackendAnswers.cpp" \
  "$root/game/platform/MainThreadQueue.cpp" "$root/game/platform/ProcessState.cpp" \
  "$root/game/platform/Log.cpp" -o "$out/check.js"
cp "$here/index.html" "$out/index.html"

log="$out/server.log"
backend_log="$out/backend.log"
scratch=$(mktemp -d)
server=
backend=
browser=
cleanup() {
  for pid in $browser $server $backend; do
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
  done
  rm -rf "$scratch" 2> /dev/null || true
}
trap cleanup EXIT

# Waits (polling, at most $3 seconds) until file $1 has a line starting with $2.
wait_for_line() {
  tries=$(($3 * 20))
  while ! grep -q "^$2 " "$1" 2> /dev/null; do
    tries=$((tries - 1))
    if [ "$tries" -le 0 ]; then return 1; fi
    sleep 0.05
  done
}

address=
if [ -x "$bin/fourinarow-server" ]; then
  # Every service on a free port, so that parallel tests never collide.
  "$bin/fourinarow-server" --http 127.0.0.1:0 --realtime 127.0.0.1:0 --chat 127.0.0.1:0 --db "$scratch/server.db" \
    --title-id FOURINAROW > "$backend_log" 2>&1 &
  backend=$!
  wait_for_line "$backend_log" listening 20 || { echo "fourinarow-server did not start:"; cat "$backend_log"; exit 1; }
  address=$(grep '^listening on ' "$backend_log" | head -n 1 | cut -d' ' -f3)
fi
HTTP_CHECK_BACKEND=$address node "$here/server.js" "$out" > "$log" 2>&1 &
server=$!
wait_for_line "$log" URL 10 || { echo "the server did not start:"; cat "$log"; exit 1; }
url=$(grep '^URL ' "$log" | head -n 1 | cut -d' ' -f2)

# Only loopback: nothing that would reach out (updates, sync, metrics).
chromium --headless=new --no-sandbox --disable-gpu --user-data-dir="$scratch/profile" --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync --disable-extensions \
  --disable-default-apps --metrics-recording-only --no-default-browser-check --enable-logging=stderr \
  "$url" > "$out/chromium.log" 2>&1 &
browser=$!

wait_for_line "$log" REPORT 60 || { echo "no report from the page:"; cat "$log"; tail -n 20 "$out/chromium.log"; exit 1; }
grep '^REPORT ' "$log" | head -n 1 | cut -d' ' -f2- | node -e '
  let text = ""; process.stdin.on("data", (d) => (text += d)).on("end", () => {
    const checks = JSON.parse(text);
    let failed = 0;
    for (const c of checks) {
      console.log((c.ok ? "ok   " : "FAIL ") + c.name + (c.ok ? "" : " (" + c.detail + ")"));
      if (!c.ok) failed++;
    }
    console.log(checks.length + " checks, " + failed + " failed");
    process.exit(failed ? 1 : 0);
  });'
