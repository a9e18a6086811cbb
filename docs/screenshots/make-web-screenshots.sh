#!/usr/bin/env bash
# Pictures of the browser game on a phone-sized page (web-*.png here): builds what is missing (the
# server, the desktop game, the web game, puppeteer-core) and plays the scenes in headless Chromium.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
cmake --build build -j "$(nproc)" --target fourinarow fourinarow-server >/dev/null
FOURINAROW_WEB_GAME=1 ./scripts/test-web.sh --filter "no test has this name" >/dev/null  # builds and installs
FOURINAROW_WEB_NODE_MODULES="$root/build-web/node/node_modules" node docs/screenshots/web-screenshots.mjs
ls -l docs/screenshots/web-*.png
