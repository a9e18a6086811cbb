#!/bin/sh
# check-browser-http.sh: builds BrowserHttpClientCheck with em++ (Debian's emscripten), serves it with
# server.js on a free loopback port and runs it in headless Chromium; prints each check and exits 1
# when one failed or no report came within the time-out.
#
#   tests/browser/http/check-browser-http.sh [OUT_DIR]      # default build/browser-http-check
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out=${1:-$root/build/browser-http-check}
mkdir -p "$out/include"
ln -sfn /usr/include/nlohmann "$out/include/nlohmann"
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

em++ -std=c++20 -O1 -Wall -Wextra -Werror -sFETCH=1 -sFETCH_SUPPORT_INDEXEDDB=0 \
  -I "$root/game" -I "$out/include" \
  "$here/BrowserHttpClientCheck.cpp" "$root/game/platform/http/HttpClient.cpp" \
  "$root/game/platform/http/BrowserHttpClient.cpp" "$root/game/platform/MainThreadQueue.cpp" \
  "$root/game/platform/ProcessState.cpp" -o "$out/check.js"
cp "$here/index.html" "$out/index.html"

log="$out/server.log"
profile=$(mktemp -d)
node "$here/server.js" "$out" > "$log" 2>&1 &
server=$!
browser=
cleanup() {
  if [ -n "$browser" ]; then
    kill "$browser" 2> /dev/null || true
    wait "$browser" 2> /dev/null || true
  fi
  kill "$server" 2> /dev/null || true
  rm -rf "$profile" 2> /dev/null || true
}
trap cleanup EXIT

# Waits (polling, at most $2 seconds) until the server's log has a line starting with $1.
wait_for_line() {
  tries=$(($2 * 20))
  while ! grep -q "^$1 " "$log"; do
    tries=$((tries - 1))
    if [ "$tries" -le 0 ]; then return 1; fi
    sleep 0.05
  done
}
wait_for_line URL 10 || { echo "the server did not start:"; cat "$log"; exit 1; }
url=$(grep '^URL ' "$log" | head -n 1 | cut -d' ' -f2)

# Only loopback: nothing that would reach out (updates, sync, metrics).
chromium --headless=new --no-sandbox --disable-gpu --user-data-dir="$profile" --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync --disable-extensions \
  --disable-default-apps --metrics-recording-only --no-default-browser-check --enable-logging=stderr \
  "$url" > "$out/chromium.log" 2>&1 &
browser=$!

wait_for_line REPORT 60 || { echo "no report from the page:"; cat "$log"; tail -n 20 "$out/chromium.log"; exit 1; }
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
