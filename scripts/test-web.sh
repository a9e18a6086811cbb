#!/usr/bin/env bash
# Runs the browser tests (tests/web/*.test.mjs) in headless Chromium: installs puppeteer-core from npm
# into build-web/node when its lock changed, builds the web libraries when they are missing and the
# smoke program, then runs tests/web/run.mjs, which ends with "N passed, N failed" and exits non-zero
# on any failure.
#
# Usage: scripts/test-web.sh [TEST_FILE ...] [--filter TEXT]
#   FOURINAROW_WEB_DEPS   the libraries' prefix (default build-web/deps; scripts/build-web-deps.sh)
#   FOURINAROW_CHROMIUM   the browser (default /usr/bin/chromium)
# CTest runs it as the test "web_browser" when chromium, node and the libraries exist.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WEB=$ROOT/build-web
DEPS=${FOURINAROW_WEB_DEPS:-$WEB/deps}
NODE_DIR=$WEB/node
SMOKE_DIR=$WEB/smoke
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
unset EM_CACHE

die() { printf 'test-web: %s\n' "$*" >&2; exit 1; }

TOOLS=(node npm emcmake cmake ninja flock "${FOURINAROW_CHROMIUM:-/usr/bin/chromium}")
for tool in "${TOOLS[@]}"; do
  if ! command -v "$tool" >/dev/null; then
    echo "test-web: $tool is missing: installing the web build's packages"
    "$ROOT/scripts/install-deps.sh" --web-only
    break
  fi
done
for tool in "${TOOLS[@]}"; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh --web)"
done
mkdir -p "$WEB"

# NOTE: CTest may start this from two build trees at once; they share build-web, so one waits.
exec 9>"$WEB/.test-web.lock"
flock 9

# puppeteer-core, without the browser download it would otherwise make: Debian's chromium is used.
if ! cmp -s "$ROOT/tests/web/package-lock.json" "$NODE_DIR/package-lock.json" || [ ! -d "$NODE_DIR/node_modules" ]; then
  mkdir -p "$NODE_DIR"
  cp "$ROOT/tests/web/package.json" "$ROOT/tests/web/package-lock.json" "$NODE_DIR/"
  (cd "$NODE_DIR" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
fi

if [ ! -f "$DEPS/lib/libSDL2.a" ]; then
  "$ROOT/scripts/build-web-deps.sh" "$DEPS"
fi

# A smoke build configured against another prefix starts afresh.
if [ "$(cat "$SMOKE_DIR/.deps-prefix" 2>/dev/null)" != "$DEPS" ]; then
  rm -rf "$SMOKE_DIR"
fi
if [ ! -f "$SMOKE_DIR/build.ninja" ]; then
  emcmake cmake -S "$ROOT/tests/web/smoke" -B "$SMOKE_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$DEPS" -DCMAKE_FIND_ROOT_PATH="$DEPS" >"$WEB/smoke-configure.log" 2>&1 ||
    { cat "$WEB/smoke-configure.log" >&2; die "the smoke program did not configure"; }
  echo "$DEPS" >"$SMOKE_DIR/.deps-prefix"
fi
cmake --build "$SMOKE_DIR" -j "${JOBS:-6}" >"$WEB/smoke-build.log" 2>&1 ||
  { cat "$WEB/smoke-build.log" >&2; die "the smoke program did not build"; }

# The game's own tests need the web game and the desktop programs (FOURINAROW_BIN_DIR, default build/bin).
if [ "${FOURINAROW_WEB_GAME:-1}" = 1 ]; then
  "$ROOT/scripts/build-web.sh" >"$WEB/game-build.log" 2>&1 ||
    { tail -n 40 "$WEB/game-build.log" >&2; die "the web game did not build"; }
fi
# The rest runs beside other browser test runs.
exec 9>&-

export FOURINAROW_WEB_NODE_MODULES=$NODE_DIR/node_modules
export FOURINAROW_WEB_SMOKE_DIR=$SMOKE_DIR
exec node "$ROOT/tests/web/run.mjs" "$@"
