#!/usr/bin/env bash
# Builds the browser game into build-web/web/ (index.html, the program's .js, .wasm and .data, the
# solver's worker, the manifest and icons): what `fourinarow-server --web build-web/web` serves.
# The libraries are built once (scripts/build-web-deps.sh) and the game's build is incremental.
#
#   scripts/build-web.sh            then   build/bin/fourinarow-server --web build-web/web
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --web
export NODE_PATH=/usr/share/nodejs   # emscripten's node helpers look for acorn there
unset EM_CACHE                        # Debian's prebuilt library cache is read-only and must be the one used

start=$SECONDS
./scripts/build-web-deps.sh build-web/deps
if [ ! -f build-web/game/CMakeCache.txt ]; then
  emcmake cmake -S . -B build-web/game -DCMAKE_BUILD_TYPE=Release \
    -DFOURINAROW_WEB_DEPS="$PWD/build-web/deps" >/dev/null
fi
cmake --build build-web/game -j "$(nproc)" --target fourinarow fourinarow-solver

out=build-web/web
mkdir -p "$out"
for f in fourinarow.js fourinarow.wasm fourinarow.data fourinarow-solver.js fourinarow-solver.wasm; do
  cp -p "build-web/game/bin/$f" "$out/$f"
done
cp -p web/index.html web/manifest.webmanifest web/icon.svg web/icon-192.png web/icon-512.png "$out/"
echo "== web game in $out ($((SECONDS - start)) s)"
