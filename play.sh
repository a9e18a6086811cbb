#!/usr/bin/env bash
# Installs what is missing, builds the game and its server, starts a local server if none answers,
# and opens the game. Arguments are passed to the game (see build/bin/fourinarow --help).
#
#   ./play.sh --web [--lan]   builds the browser game instead and serves it (scripts/run-web.sh):
#                             open the printed address in a browser or, with --lan, on a phone
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOURINAROW_BUILD_TESTS=OFF -DFOURINAROW_BUILD_BENCH=OFF >/dev/null
if [ "${1:-}" = --web ]; then
  shift
  cmake --build build -j "$(nproc)" --target fourinarow-server
  ./scripts/build-web.sh
  exec ./scripts/run-web.sh "$@"
fi
cmake --build build -j "$(nproc)" --target fourinarow fourinarow-server

exec ./scripts/run-game.sh "$@"
